// A step inside the sound library made to hang for a test, as a device that never answers does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/portaudio_capture.h"

namespace hxtest {

// A step inside the sound library that hangs, holding its lock as a device that never answers does,
// until the test lets it return: `set_hook` is the step's hook setter (the open or the start). The hung
// thread holds its own share of the state: it may still be waking when this object has gone.
class HangingCall {
 public:
  using HookSetter = void (*)(std::function<void()>);
  explicit HangingCall(HookSetter set_hook = &hx::SetPortAudioOpenHook) : set_hook_(set_hook) {
    set_hook_([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->entered = true;
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::seconds(60), [&state] { return state->released; });
    });
  }
  ~HangingCall() {
    Release();
    set_hook_({});
  }
  HangingCall(const HangingCall&) = delete;
  HangingCall& operator=(const HangingCall&) = delete;

  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [this] { return state_->entered; });
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };

  const HookSetter set_hook_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace hxtest
