// Listens to a recording device without sending anything, for trying it before a page: its blocks
// are measured as the device delivers them (before any page's gain), and why it cannot be opened is
// kept for the window.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/input_level.h"
#include "audio/live_out.h"
#include "audio/page_senders.h"
#include "platform/capture_input.h"
#include "session/protocol.h"

namespace hx {

class TDeviceListener {
 public:
  // A device that has neither delivered a block nor failed by then does not answer. A sound server that
  // has just started takes 2-3 s to hand out its first audio: that is no reason to worry the operator.
  static constexpr std::chrono::seconds kAnswerLimit{5};

  // Opens `device` (-1 the default) on a thread of its own at the rate of a page in `format`; unset
  // `capture`: PortAudio. Never waits for the device.
  TDeviceListener(int32_t device, THXAudioFormat format, const CaptureFactory& capture = {});
  // Bounded, but it may wait up to TLiveOut::kLetGoWait for a device stuck in its open, which is then
  // let go: the window lets go of a listener through LetGoOf.
  ~TDeviceListener();
  TDeviceListener(const TDeviceListener&) = delete;
  TDeviceListener& operator=(const TDeviceListener&) = delete;

  int32_t Device() const { return device_; }
  const std::shared_ptr<TInputLevel>& Level() const { return level_; }
  // Why the device cannot be heard, for the line under the meter; none while it can.
  std::optional<std::string> Problem(LevelClock::time_point now) const;

 private:
  struct TState {
    std::mutex mutex;  // guards `error`: the listener's own thread and the window; no page waits on it
    std::optional<std::string> error;
    std::atomic<bool> answered{false};
  };

  TPageSenderMark running_{TAudioWork::DeviceTest};  // first: counted until the rest is gone
  const int32_t device_;
  const LevelClock::time_point started_;
  const std::shared_ptr<TInputLevel> level_ = std::make_shared<TInputLevel>();
  const std::shared_ptr<TState> state_ = std::make_shared<TState>();
  TLiveOut out_{TAudioWork::DeviceTest};
};

// Releases the listener on a thread of its own, so that its caller never waits for a device that hangs;
// it counts as a running device test until it is gone.
void LetGoOf(std::unique_ptr<TDeviceListener> listener) noexcept;

}  // namespace hx
