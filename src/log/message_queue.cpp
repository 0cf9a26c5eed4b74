// The log threads' message queue: a mutex-guarded deque with a post that refuses beyond the byte bound
// and counts the texts it refuses, and a wait that sleeps while there is nothing to take and keeps the
// pacing while there is.
#include "log/message_queue.h"


namespace hx {

void THLMessageQueue::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::NotOpen) state_ = State::Open;
}

bool THLMessageQueue::Post(THLMessage&& message) {
  // Measured outside the lock: a line list can hold many lines.
  const std::size_t bytes = QueuedBytes(message);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusals of a queue that is not open are not counted: nothing will be written any more.
    if (state_ != State::Open) return false;
    if (!HasRoom(bytes)) {
      dropped_ += message.droppedBefore + (CarriesText(message) ? 1 : 0);
      return false;
    }
    PushBack(std::move(message), bytes, wake);
  }
  if (wake) cv_.notify_all();
  return true;
}

bool THLMessageQueue::PostWaiting(THLMessage&& message) {
  const std::size_t bytes = QueuedBytes(message);
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++roomWaiters_;
    roomCv_.wait(lock, [&] { return state_ != State::Open || interrupted_ || HasRoom(bytes); });
    --roomWaiters_;
    if (state_ != State::Open || interrupted_) return false;
    PushBack(std::move(message), bytes, wake);
  }
  if (wake) cv_.notify_all();
  return true;
}

void THLMessageQueue::PushBack(THLMessage&& message, std::size_t bytes, bool& wake) {
  // Only an owner that found the queue empty sleeps on it; one that is pacing has its own time.
  wake = messages_.empty() || draining_;
  message.droppedBefore += dropped_;
  dropped_ = 0;
  bytes_ += bytes;
  if (bytes_ > peakBytes_) peakBytes_ = bytes_;
  messages_.push_back(Waiting{std::move(message), bytes});
}

void THLMessageQueue::PostQuit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == State::Open) {
      THLMessage quit;
      quit.msg = WM_QUIT;
      quit.droppedBefore = dropped_;
      dropped_ = 0;
      const std::size_t bytes = QueuedBytes(quit);
      bytes_ += bytes;
      messages_.push_back(Waiting{std::move(quit), bytes});
      state_ = State::QuitPosted;
    }
    draining_ = true;
  }
  cv_.notify_all();
  roomCv_.notify_all();
}

void THLMessageQueue::SetDraining() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  cv_.notify_all();
}

void THLMessageQueue::Close() {
  std::deque<Waiting> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::Closed;
    dropped.swap(messages_);
    bytes_ = 0;
    dropped_ = 0;
  }
  roomCv_.notify_all();
  // `dropped` frees the texts and line lists outside the lock.
}

void THLMessageQueue::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
  roomCv_.notify_all();
}

THLMessage THLMessageQueue::PopFront() {
  Waiting front = std::move(messages_.front());
  messages_.pop_front();
  bytes_ -= front.bytes;
  if (roomWaiters_ > 0) roomCv_.notify_all();
  return std::move(front.message);
}

std::optional<THLMessage> THLMessageQueue::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  return PopFront();
}

std::optional<THLMessage> THLMessageQueue::WaitTake(Clock::time_point notBefore) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An idle thread sleeps here until a post wakes it: no time-out, so no wake-ups while nothing happens.
  cv_.wait(lock, [this] { return interrupted_ || !messages_.empty(); });
  // The pause between two messages; posts do not shorten it, the end of the log does.
  cv_.wait_until(lock, notBefore, [this] { return interrupted_ || draining_; });
  if (interrupted_ || messages_.empty()) return std::nullopt;
  return PopFront();
}

std::size_t THLMessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

std::size_t THLMessageQueue::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

std::size_t THLMessageQueue::PeakBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakBytes_;
}

bool THLMessageQueue::Draining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return draining_;
}

}  // namespace hx
