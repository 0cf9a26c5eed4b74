// The capture output thread: prepare (open the input), output steps until the input ends or a stop
// comes, finish (close the input); an exception ends the run.
#include "audio/live_out.h"

#include <exception>
#include <stdexcept>

namespace hx {

TLiveOut::~TLiveOut() {
  Stop(false);
}

void TLiveOut::Run() {
  if (Running()) throw std::logic_error("The output is already running");
  if (input_ == nullptr) throw std::logic_error("The output has no input");
  Join();  // a finished earlier run
  abort_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  thread_ = std::thread([this] {
    try {
      PrepareOutput();
      try {
        while (!abort_.load(std::memory_order_acquire) && OutputBlock(abort_.load(std::memory_order_acquire))) {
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
    running_.store(false, std::memory_order_release);
  });
}

void TLiveOut::ReportRunError(const std::string& message) noexcept {
  try {
    if (OnRunError) OnRunError(message);
  } catch (...) {
  }
}

void TLiveOut::Stop(bool async) {
  abort_.store(true, std::memory_order_release);
  if (input_ != nullptr) input_->Abort();
  if (!async) Join();
}

void TLiveOut::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TLiveOut::OutputBlock(bool Abort) {
  if (!Running()) return true;
  if (Abort) return false;
  const std::size_t delivered = input_->GetData(block_.data(), block_.size());
  if (delivered == 0) return false;  // end of input
  if (OnAudioRecorded) OnAudioRecorded(this, block_.data(), static_cast<int32_t>(delivered));
  return true;
}

void TLiveOut::PrepareOutput() { input_->Init(); }

void TLiveOut::FinishOutput() { input_->Flush(); }

}  // namespace hx
