// The log threads' message queue: a mutex-guarded deque with a refusing post and a pacing pause.
#include "log/message_queue.h"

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
    messages_.push_back(std::move(message));
    wake = draining_;
  }
  if (wake) drain_cv_.notify_all();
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
  drain_cv_.notify_all();
}

void THLMessageQueue::SetDraining() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  drain_cv_.notify_all();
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

std::optional<THLMessage> THLMessageQueue::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  THLMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

void THLMessageQueue::Pace(std::chrono::milliseconds pause) {
  // While draining, the pause lasts only until there is something to take, so a shutting-down
  // thread neither dawdles over its backlog nor spins on an empty queue.
  std::unique_lock<std::mutex> lock(mutex_);
  drain_cv_.wait_for(lock, pause, [this] { return draining_ && !messages_.empty(); });
}

std::size_t THLMessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

}  // namespace hx
