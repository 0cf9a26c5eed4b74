// A host lookup that a test steers (what it answers, whether it holds until let go) and that counts
// its calls; shared with the resolver's thread, which may outlive the test's own objects.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/destination_resolver.h"

namespace hxtest {

inline in_addr Address(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a;
}

// A lookup the test steers: what it answers, whether it holds until let go, and what it was asked.
// Shared with the resolver's thread, which may outlive the test's objects.
struct ScriptedLookup {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<in_addr> answer;  // nothing: the name does not resolve
  bool hold = false;              // block until released
  int calls = 0;
  int answered = 0;

  void Set(std::optional<in_addr> a) {
    std::lock_guard<std::mutex> lock(mutex);
    answer = a;
  }
  void Hold(bool on) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      hold = on;
    }
    changed.notify_all();
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  // Lookups begun and not answered: one while a lookup hangs and no other has started.
  int Unanswered() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls - answered;
  }
  // Waits (bounded) until `n` lookups have begun.
  bool WaitCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= n; });
  }
  // Waits (bounded) until `n` lookups have answered.
  bool WaitAnswered(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return answered >= n; });
  }
  static hx::HostAddressLookup Use(const std::shared_ptr<ScriptedLookup>& self) {
    return [self](const std::string&, std::string& error) -> std::optional<in_addr> {
      std::unique_lock<std::mutex> lock(self->mutex);
      ++self->calls;
      self->changed.notify_all();
      self->changed.wait(lock, [&] { return !self->hold; });
      const std::optional<in_addr> a = self->answer;
      if (!a) error = "Name or service not known";
      ++self->answered;
      self->changed.notify_all();
      return a;
    };
  }
};

}  // namespace hxtest
