// THxLogParser: the log thread that turns each queued text into finished lines (tag language) and
// hands them, one list per text, to the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "log/log_messages.h"
#include "log/log_sources.h"
#include "log/message_queue.h"
#include "log/monitor_lines.h"
#include "platform/thread.h"

namespace hx {

class THxLogParser : public THxThread {
 public:
  explicit THxLogParser(TLogSources sources);
  ~THxLogParser() override;

  THLMessageQueue& Queue() { return queue_; }
  // Where the line lists go; set once, before the thread starts.
  void SetWriterQueue(THLMessageQueue* writer) { FWriterQueue = writer; }

  // The lines of one text; its time tags show `loggedAt` when given, else the clock's time now. Runs
  // on the parser thread (or on a caller's thread while it is not running).
  THLLineList ParseString(const std::string& text, const TLoggedAt* loggedAt = nullptr);
  void NumberLines(const THLLineList& lines) { FpvLineCount += static_cast<uint32_t>(lines.size()); }
  uint32_t LineCount() const { return FpvLineCount; }

  bool Started() const { return FStarted.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  const TLogSources sources_;
  THLMessageQueue queue_;
  THLMessageQueue* FWriterQueue = nullptr;
  uint32_t FpvLineCount = 0;
  bool lineNumbersOff_ = false;  // set by {LNumOff}; lines carry no numbers in this program
  THeapMonitor HMonitor{TMonitorKind::mkHeap};
  THeapMonitor RMonitor{TMonitorKind::mkRam};
  std::atomic<bool> FStarted{false};
  // Texts dropped before the next list goes to the writer, which writes their marker line.
  std::size_t carriedDrops_ = 0;
  // Bytes of lines made since the log began to end.
  std::size_t endBytes_ = 0;
};

// Upper bound of the bytes waiting for the parser; a text added beyond it is dropped, and each run of
// dropped texts becomes one marker line. The program adds a few short texts a second; the bound keeps
// a flood of long ones (up to 64 KiB each) from eating memory and from stretching the exit.
inline constexpr std::size_t kParserQueueBytes = 2 * 1024 * 1024;
// Once the log is ending, the parser makes at most about this many bytes of lines more; the rest of
// the queued texts are dropped under one marker. Texts waiting within the queue's bound expand past it
// only through tags (fills), so this keeps the last file small whatever was queued.
inline constexpr std::size_t kEndBacklogBytes = 2 * 1024 * 1024;

}  // namespace hx
