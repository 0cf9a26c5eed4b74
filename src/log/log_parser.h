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

  // The lines of one text. Runs on the parser thread (or on a caller's thread while it is not running).
  THLLineList ParseString(const std::string& text);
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
};

// Upper bound of texts waiting for the parser; a text added beyond it is dropped. The program adds a
// few a second; the bound keeps a runaway logger from eating memory and from stretching the exit.
inline constexpr std::size_t kParserQueueCapacity = 10000;

}  // namespace hx
