// The capture output component: runs on a thread of its own, pulls blocks of at most 1000 bytes from
// its capture input and hands each one to OnAudioRecorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/page_senders.h"
#include "platform/capture_input.h"

namespace hx {

class TLiveOut;

// The block belongs to the component and is valid only while the handler runs.
using TBufferEvent = std::function<void(TLiveOut* Sender, const uint8_t* AudioData, int32_t AudioDataSize)>;

class TLiveOut {
 public:
  static constexpr int32_t kBlockBytes = 1000;
  // How long the release waits for an output thread that was asked to end.
  static constexpr std::chrono::milliseconds kLetGoWait{500};

  // `work`: what a thread of this component that is let go counts as at the program's end.
  explicit TLiveOut(TAudioWork work = TAudioWork::PageSender) : work_(work) {}
  // Disconnects, then waits up to kLetGoWait for the output thread. A thread that is still inside its
  // input's read by then (a sound library that never returns) is let go: it keeps the input and what
  // it needs, calls no handler, and ends by itself if the read ever returns. So the release is bounded,
  // and no event runs once it has returned.
  ~TLiveOut();
  TLiveOut(const TLiveOut&) = delete;
  TLiveOut& operator=(const TLiveOut&) = delete;

  // Shared with the output thread, which may outlive this component (see the destructor). Set while
  // not running.
  void SetInput(std::shared_ptr<CaptureInput> input) { input_ = std::move(input); }
  // Set while not running.
  TBufferEvent OnAudioRecorded;
  // Called once on the output thread when a run ends on an exception (nothing is delivered after it).
  // Unset, such an end is silent.
  std::function<void(const std::string& message)> OnRunError;

  // Starts a run on the output thread. Throws std::logic_error when running or without an input.
  void Run();
  // Asks the run to end; with async false also waits for the output thread.
  void Stop(bool async = true);
  // Asks the run to end and stops the events: once it returns no handler runs, nor will one later.
  // Waits only for a handler that is running. Any thread but the output thread.
  void Disconnect() noexcept;
  bool Running() const;

 private:
  // What the output thread uses; shared, so that a thread that is let go never touches the component.
  struct TRun {
    // Counted as its owner's work until the thread is done with it: a thread that was let go may
    // still run when the program ends, which then ends without static destruction under it.
    explicit TRun(TAudioWork work) : running_mark(work) {}
    TPageSenderMark running_mark;
    std::shared_ptr<CaptureInput> input;
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlockBytes);
    std::atomic<bool> running{false};
    std::atomic<bool> abort{false};
    // Held while a handler runs; `connected` false means the handlers are never called again.
    std::mutex events;
    bool connected = true;
    TLiveOut* owner = nullptr;  // valid while connected
    TBufferEvent on_block;
    std::function<void(const std::string&)> on_error;
    // Set when the thread's body has ended.
    std::mutex end_mutex;
    std::condition_variable ended_cv;
    bool ended = false;

    void Body();
    bool OutputBlock(bool Abort);
    void PrepareOutput();
    void FinishOutput();
    void ReportRunError(const std::string& message) noexcept;
  };

  void Join();

  const TAudioWork work_;
  std::shared_ptr<CaptureInput> input_;
  std::shared_ptr<TRun> run_;
  std::thread thread_;
};

}  // namespace hx
