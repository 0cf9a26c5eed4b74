// Why a page ended without being asked to: written once by the sender, read by its starter, and shared
// between them so that it outlives a sender that releases itself.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace hx {

class TPageEndNote {
 public:
  // The first reason stays: a later failure is only a consequence of the first.
  void Set(const std::string& reason) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (reason_) return;
    reason_ = reason;
    ended_.store(true, std::memory_order_release);
  }
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  std::optional<std::string> Reason() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> reason_;
  std::atomic<bool> ended_{false};
};

}  // namespace hx
