// First-in first-out message queue of one log thread: posts from any thread, taken one at a time
// by the owning thread, which sleeps on it while it is empty and paces itself on it while it is not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "log/log_messages.h"

namespace hx {

class THLMessageQueue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit THLMessageQueue(std::size_t capacity) : capacity_(capacity) {}
  THLMessageQueue(const THLMessageQueue&) = delete;
  THLMessageQueue& operator=(const THLMessageQueue&) = delete;

  // Posts are refused until the queue is opened (its thread is about to run).
  void Open();
  // Appends the message and takes it over. Refused (false, `message` untouched and still the
  // sender's) when the queue is not open, its quit message has been posted, or it is full.
  bool Post(THLMessage&& message);
  // The quit message goes in behind everything queued, whatever the capacity; later posts are
  // refused and the owner stops pacing, so the backlog is handled without pauses.
  void PostQuit();
  // Stops the pacing pauses without ending anything (the log is shutting down).
  void SetDraining();
  // The owning thread has ended: refuse posts and free whatever is still queued.
  void Close();
  // The owner is going away without a quit message: every wait ends now and WaitTake returns nothing.
  void Interrupt();

  // Takes the oldest message without waiting.
  std::optional<THLMessage> Take();
  // Sleeps until a message is waiting and `notBefore` has passed, then takes the oldest. The pacing
  // time is not waited for while draining. Nothing once interrupted.
  std::optional<THLMessage> WaitTake(Clock::time_point notBefore);
  std::size_t Size() const;

 private:
  enum class State { NotOpen, Open, QuitPosted, Closed };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<THLMessage> messages_;
  State state_ = State::NotOpen;
  bool draining_ = false;
  bool interrupted_ = false;
};

// Names the calling log thread as process viewers (top -H, /proc/<pid>/task/*/comm) show it; at most
// 15 characters.
void NameLogThread(const char* name);

}  // namespace hx
