// A capture input whose read stops coming back after a number of blocks, whatever Abort says: a sound
// library stuck on a lock of its own. The test lets the read go at its end (it then returns a block, as
// a library that came back would), can count the blocks handed over so far, and can see when the last
// holder has released the input.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/capture_input.h"

namespace hxtest {

class CaptureStall {
 public:
  // Ends every stuck read, now and later.
  void LetGo() {
    const std::lock_guard<std::mutex> lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  bool Stuck() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stuck_;
  }
  bool WaitStuck(std::chrono::milliseconds timeout) { return WaitFor(timeout, [this] { return stuck_; }); }
  int Delivered() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }
  bool WaitInputGone(std::chrono::milliseconds timeout) { return WaitFor(timeout, [this] { return gone_; }); }

  // For the input. A read stays stuck until LetGo, or at most `limit`, so that a component that waits
  // for it without a bound still ends (and its test fails instead of hanging).
  void Hold(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    stuck_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, limit, [this] { return let_go_; });
    stuck_ = false;
  }
  void CountBlock() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++delivered_;
  }
  void MarkGone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    changed_.notify_all();
  }

 private:
  template <typename Predicate>
  bool WaitFor(std::chrono::milliseconds timeout, Predicate done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, done);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool let_go_ = false;
  bool stuck_ = false;
  bool gone_ = false;
  int delivered_ = 0;
};

class StallingCapture final : public hx::CaptureInput {
 public:
  StallingCapture(std::unique_ptr<hx::CaptureInput> inner, int blocks, std::shared_ptr<CaptureStall> stall)
      : inner_(std::move(inner)), blocks_(blocks), stall_(std::move(stall)) {}
  ~StallingCapture() override { stall_->MarkGone(); }

  void Init() override { inner_->Init(); }
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override {
    if (delivered_ < blocks_) {
      ++delivered_;
      const std::size_t count = inner_->GetData(dest, wanted);
      if (count > 0) stall_->CountBlock();
      return count;
    }
    stall_->Hold();
    const std::size_t count = std::min<std::size_t>(wanted & ~std::size_t{1}, 320);
    std::memset(dest, 0x11, count);
    return count;
  }
  void Flush() noexcept override { inner_->Flush(); }
  void Abort() noexcept override { inner_->Abort(); }  // does not reach a stuck read

 private:
  const std::unique_ptr<hx::CaptureInput> inner_;
  const int blocks_;
  const std::shared_ptr<CaptureStall> stall_;
  int delivered_ = 0;
};

}  // namespace hxtest
