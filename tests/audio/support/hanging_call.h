// A step inside the sound library made to hang for a test, as a device that never answers does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/portaudio_capture.h"

namespace hxtest {

// A step inside the sound library that hangs, holding its lock as a device that never answers does,
// until the test lets it return: `set_hook` is the step's hook setter (the open or the start).
class HangingCall {
 public:
  using HookSetter = void (*)(std::function<void()>);
  explicit HangingCall(HookSetter set_hook = &hx::SetPortAudioOpenHook) : set_hook_(set_hook) {
    set_hook_([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
    });
  }
  ~HangingCall() {
    Release();
    set_hook_({});
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const HookSetter set_hook_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

}  // namespace hxtest
