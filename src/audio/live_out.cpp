// The capture output thread: prepare (open the input), output steps until the input ends or a stop
// comes, finish (close the input); an exception ends the run. Events pass a gate that the owner can
// close, so a thread stuck in its input can be let go without ever calling into a freed owner.
#include "audio/live_out.h"

#include <exception>
#include <stdexcept>

namespace hx {

TLiveOut::~TLiveOut() {
  Disconnect();
  if (!thread_.joinable()) return;
  bool ended = thread_.get_id() == std::this_thread::get_id();
  if (!ended) {
    std::unique_lock<std::mutex> lock(run_->end_mutex);
    ended = run_->ended_cv.wait_for(lock, kLetGoWait, [this] { return run_->ended; });
  }
  if (ended && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  } else {
    thread_.detach();  // it holds its own share of the run and the input
  }
}

void TLiveOut::Run() {
  if (Running()) throw std::logic_error("The output is already running");
  if (input_ == nullptr) throw std::logic_error("The output has no input");
  Join();  // a finished earlier run
  auto run = std::make_shared<TRun>(work_);
  run->input = input_;
  run->owner = this;
  run->on_block = OnAudioRecorded;
  run->on_error = OnRunError;
  run->running.store(true, std::memory_order_release);
  run_ = run;
  thread_ = std::thread([run] { run->Body(); });
}

void TLiveOut::TRun::Body() {
  try {
    PrepareOutput();
    try {
      while (!abort.load(std::memory_order_acquire) && OutputBlock(abort.load(std::memory_order_acquire))) {
      }
    } catch (...) {
      FinishOutput();
      throw;
    }
    FinishOutput();
  } catch (const std::exception& e) {
    ReportRunError(e.what());
  } catch (...) {
    ReportRunError("unknown error");
  }
  running.store(false, std::memory_order_release);
  {
    const std::lock_guard<std::mutex> lock(end_mutex);
    ended = true;
  }
  ended_cv.notify_all();
}

void TLiveOut::TRun::ReportRunError(const std::string& message) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(events);
    if (connected && on_error) on_error(message);
  } catch (...) {
  }
}

void TLiveOut::Stop(bool async) {
  if (run_) run_->abort.store(true, std::memory_order_release);
  if (input_ != nullptr) input_->Abort();
  if (!async) Join();
}

void TLiveOut::Disconnect() noexcept {
  Stop(true);
  if (!run_) return;
  const std::lock_guard<std::mutex> lock(run_->events);
  run_->connected = false;
  // The handlers hold their owner's objects; a thread that is let go must not keep them.
  run_->on_block = nullptr;
  run_->on_error = nullptr;
}

bool TLiveOut::Running() const { return run_ && run_->running.load(std::memory_order_acquire); }

void TLiveOut::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TLiveOut::TRun::OutputBlock(bool Abort) {
  if (!running.load(std::memory_order_acquire)) return true;
  if (Abort) return false;
  const std::size_t delivered = input->GetData(block.data(), block.size());
  if (delivered == 0) return false;  // end of input
  const std::lock_guard<std::mutex> lock(events);
  if (connected && on_block) on_block(owner, block.data(), static_cast<int32_t>(delivered));
  return true;
}

void TLiveOut::TRun::PrepareOutput() { input->Init(); }

void TLiveOut::TRun::FinishOutput() { input->Flush(); }

}  // namespace hx
