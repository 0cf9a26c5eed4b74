// A text setting that one thread replaces while others read it: every read is a whole copy.
#pragma once

#include <mutex>
#include <string>

namespace hx {

class GuardedText {
 public:
  GuardedText() = default;
  explicit GuardedText(std::string initial) : value_(std::move(initial)) {}
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Set(std::string value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }
  GuardedText& operator=(std::string value) {
    Set(std::move(value));
    return *this;
  }
  operator std::string() const { return Get(); }

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

}  // namespace hx
