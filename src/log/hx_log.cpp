// The log object: start, hand-over of texts to the parser, the size check with pruning, and an ending
// that writes everything added before it.
#include "log/hx_log.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "log/log_pruning.h"
#include "platform/thread.h"

namespace hx {

// Runs the size check at a fixed interval on a thread of its own (the log has no window to own a
// timer). Stopped and joined by its owner.
class TLogFileTimer : public THxThread {
 public:
  TLogFileTimer(std::chrono::milliseconds interval, std::function<void()> onTimer)
      : THxThread(Release::ByOwner), interval_(interval), onTimer_(std::move(onTimer)) {}
  ~TLogFileTimer() override {
    Stop();
    StopAndJoin();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }

 protected:
  // One wake-up a second: the size check and pruning read the folder, which no event announces
  // (another copy of the program, or the operator, can change it too).
  void Execute() override {
    NameThisThread("hx-log-timer");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (cv_.wait_for(lock, interval_, [this] { return stop_; })) break;
      lock.unlock();
      try {
        onTimer_();
      } catch (...) {
        // A check that fails (out of memory) is skipped; the next tick tries again.
      }
      lock.lock();
    }
  }

 private:
  const std::chrono::milliseconds interval_;
  const std::function<void()> onTimer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

THxLog::THxLog(TLogSources sources, std::chrono::milliseconds timerInterval)
    : now_(sources.now),
      tickCount_(sources.tickCount),
      hlParser_(std::make_unique<THxLogParser>(sources)),
      // New files are named by the log's clock too.
      hlWriter_(std::make_unique<THxLogWriter>(sources.now)),
      LogFileTimer(std::make_unique<TLogFileTimer>(timerInterval, [this] { OnLogFileTimer(); })) {
  hlParser_->SetWriterQueue(&hlWriter_->Queue());
}

THxLog::~THxLog() {
  Finish();
  hlParser_.reset();
  hlWriter_.reset();
}

void THxLog::Finish() noexcept {
  FStarted.store(false, std::memory_order_release);
  LogFileTimer.reset();
  // Queues are first-in first-out and the parser handles everything before its quit message, so
  // ending the parser first and the writer after it writes every text added before this point.
  if (writerRunning_) hlWriter_->Queue().SetDraining();
  if (parserRunning_) {
    hlParser_->Queue().PostQuit();
    hlParser_->WaitFor();
    parserRunning_ = false;
  }
  if (writerRunning_) {
    hlWriter_->Queue().PostQuit();
    hlWriter_->WaitFor();
    writerRunning_ = false;
  }
}

void THxLog::StartLogging() {
  if (FStarted.load(std::memory_order_acquire)) return;
  hlWriter_->Queue().Open();
  hlParser_->Queue().Open();
  // A thread the system refuses to create leaves the log without it, like a file that cannot be
  // created: its queue refuses everything and the run goes on.
  try {
    hlParser_->Start();
    parserRunning_ = true;
  } catch (...) {
    hlParser_->Queue().Close();
  }
  try {
    hlWriter_->Start();
    writerRunning_ = true;
  } catch (...) {
    hlWriter_->Queue().Close();
  }
  // Creating a file takes moments; the bound only guards against a file system that hangs, in which
  // case the texts wait in the queues like any backlog.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (writerRunning_ && !hlWriter_->Executing() && hlWriter_->Started() && !hlWriter_->Finished() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (hlWriter_->FileDef().UseFileSizeLimit) {
    try {
      LogFileTimer->Start();
    } catch (...) {
    }
  }
  FStarted.store(true, std::memory_order_release);
}

void THxLog::Add(const std::string& aString) {
  if (!FStarted.load(std::memory_order_acquire)) return;
  try {
    THLMessage m;
    m.msg = HLM_PARSE;
    m.kind = kParseTextWithTags;
    m.text = std::make_unique<THLStringMsg>(aString);
    try {
      m.text->FLoggedAt = TLoggedAt{now_(), tickCount_()};
    } catch (...) {
      // A clock that fails is asked again by the parser, which makes a marker line of the failure.
    }
    // A refused post leaves the text here; it is freed with `m`.
    hlParser_->Queue().Post(std::move(m));
  } catch (...) {
    // Out of memory: the text is dropped; logging never fails its caller.
  }
}

void THxLog::OnLogFileTimer() {
  std::lock_guard<std::mutex> lock(timer_mutex_);
  const THLFileDef def = hlWriter_->FileDef();
  std::error_code ec;
  const auto size = std::filesystem::file_size(def.fileName(), ec);
  if (!ec && static_cast<int64_t>(size) >= static_cast<int64_t>(def.LogFileMaxSize)) {
    THLMessage rollover;
    rollover.msg = HLM_ROLLOVER;
    hlWriter_->Queue().Post(std::move(rollover));
  }
  if (def.UseSafeFilenames) PruneLogFiles(*hlWriter_);
}

}  // namespace hx
