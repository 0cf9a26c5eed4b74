// The log threads' message queue: a mutex-guarded deque with a refusing post, and a wait that sleeps
// while there is nothing to take and keeps the pacing while there is.
#include "log/message_queue.h"

#include <pthread.h>

namespace hx {

void THLMessageQueue::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::NotOpen) state_ = State::Open;
}

bool THLMessageQueue::Post(THLMessage&& message) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::Open || messages_.size() >= capacity_) return false;
    // Only an owner that found the queue empty sleeps on it; one that is pacing has its own time.
    wake = messages_.empty() || draining_;
    messages_.push_back(std::move(message));
  }
  if (wake) cv_.notify_all();
  return true;
}

void THLMessageQueue::PostQuit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Open) {
      THLMessage quit;
      quit.msg = WM_QUIT;
      messages_.push_back(std::move(quit));
      state_ = State::QuitPosted;
    }
    draining_ = true;
  }
  cv_.notify_all();
}

void THLMessageQueue::SetDraining() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  cv_.notify_all();
}

void THLMessageQueue::Close() {
  std::deque<THLMessage> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Closed;
    dropped.swap(messages_);
  }
  // `dropped` frees the texts and line lists outside the lock.
}

void THLMessageQueue::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

std::optional<THLMessage> THLMessageQueue::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  THLMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

std::optional<THLMessage> THLMessageQueue::WaitTake(Clock::time_point notBefore) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An idle thread sleeps here until a post wakes it: no time-out, so no wake-ups while nothing happens.
  cv_.wait(lock, [this] { return interrupted_ || !messages_.empty(); });
  // The pause between two messages; posts do not shorten it, the end of the log does.
  cv_.wait_until(lock, notBefore, [this] { return interrupted_ || draining_; });
  if (interrupted_ || messages_.empty()) return std::nullopt;
  THLMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

std::size_t THLMessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

void NameLogThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace hx
