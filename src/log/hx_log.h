// THxLog: the front of the log. Takes texts from any thread, owns the parser and writer threads and
// the once-a-second size check that starts new files and prunes old ones.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "log/log_parser.h"
#include "log/log_sources.h"
#include "log/log_writer.h"

namespace hx {

class TLogFileTimer;

class THxLog {
 public:
  // Creating the log starts nothing and touches no file.
  explicit THxLog(TLogSources sources = DefaultLogSources(),
                  std::chrono::milliseconds timerInterval = std::chrono::milliseconds(1000));
  // Writes every text added before destruction began, then closes the file. A backlog is handled
  // without the 50 ms pauses, so the wait is bounded by the work, not by the queue length times 50 ms.
  ~THxLog();
  // What the destructor does, earlier: every text added before is written, then the file is closed and
  // later texts are dropped. Same thread rules as the destructor; once is enough (a second does nothing).
  void Finish() noexcept;
  THxLog(const THxLog&) = delete;
  THxLog& operator=(const THxLog&) = delete;

  // Starts both threads and waits until the writer runs or has failed to open its file; then starts
  // the size check when the size limit is on. Set the writer's file definition first. Once only.
  void StartLogging();
  // Queues one text and returns at once; any thread. The text's time tags show this moment, however
  // long it waits for the parser. Dropped before StartLogging, after the parser has ended, and when
  // the queue holds its bound of bytes (then counted for a marker line).
  void Add(const std::string& aString);
  // The size check and pruning, run once a second by the log's timer.
  void OnLogFileTimer();

  THxLogWriter& hlWriter() { return *hlWriter_; }
  THxLogParser& hlParser() { return *hlParser_; }
  bool Started() const { return FStarted.load(std::memory_order_acquire); }

 private:
  // The clock and tick count that stamp each text as it is added.
  const std::function<TLocalDateTime()> now_;
  const std::function<uint32_t()> tickCount_;
  std::atomic<bool> FStarted{false};
  bool parserRunning_ = false;  // main thread only: StartLogging and the destructor
  bool writerRunning_ = false;
  std::unique_ptr<THxLogParser> hlParser_;
  std::unique_ptr<THxLogWriter> hlWriter_;
  std::unique_ptr<TLogFileTimer> LogFileTimer;
  std::mutex timer_mutex_;  // one size check at a time
};

}  // namespace hx
