// The capture output component: runs on a thread of its own, pulls blocks of at most 1000 bytes from
// its capture input and hands each one to OnAudioRecorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture_input.h"

namespace hx {

class TLiveOut;

// The block belongs to the component and is valid only while the handler runs.
using TBufferEvent = std::function<void(TLiveOut* Sender, const uint8_t* AudioData, int32_t AudioDataSize)>;

class TLiveOut {
 public:
  static constexpr int32_t kBlockBytes = 1000;

  TLiveOut() = default;
  // Stops the output thread and waits for it: no event runs once the destructor has returned.
  ~TLiveOut();
  TLiveOut(const TLiveOut&) = delete;
  TLiveOut& operator=(const TLiveOut&) = delete;

  // The input is not owned; it must outlive every run. Set while not running.
  void SetInput(CaptureInput* input) { input_ = input; }
  // Set while not running.
  TBufferEvent OnAudioRecorded;
  // Called once on the output thread when a run ends on an exception (nothing is delivered after it).
  // Unset, such an end is silent.
  std::function<void(const std::string& message)> OnRunError;

  // Starts a run on the output thread. Throws std::logic_error when running or without an input.
  void Run();
  // Asks the run to end; with async false also waits for the output thread.
  void Stop(bool async = true);
  bool Running() const { return running_.load(std::memory_order_acquire); }

 protected:
  bool OutputBlock(bool Abort);
  void PrepareOutput();
  void FinishOutput();

 private:
  void Join();
  void ReportRunError(const std::string& message) noexcept;

  CaptureInput* input_ = nullptr;
  std::vector<uint8_t> block_ = std::vector<uint8_t>(kBlockBytes);
  std::atomic<bool> running_{false};
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

}  // namespace hx
