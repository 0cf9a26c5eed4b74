// First-in first-out message queue of one log thread: posts from any thread, taken one at a time
// by the owning thread, which sleeps on it while it is empty and paces itself on it while it is not.
// Bounded by the bytes its messages hold; a run of refused texts is counted for one marker line.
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

  // `byteCapacity` bounds the bytes of the waiting messages (QueuedBytes). A message is taken into an
  // empty queue whatever its size, so no text can be too big ever to pass.
  explicit THLMessageQueue(std::size_t byteCapacity) : capacity_(byteCapacity) {}
  THLMessageQueue(const THLMessageQueue&) = delete;
  THLMessageQueue& operator=(const THLMessageQueue&) = delete;

  // Posts are refused until the queue is opened (its thread is about to run).
  void Open();
  // Appends the message and takes it over. Refused (false, `message` untouched and still the
  // sender's) when the queue is not open, its quit message has been posted, or it is full. A text
  // refused for want of room is counted, with those dropped before it (its `droppedBefore`), and the
  // count goes with the next message taken in, so that a run of drops becomes one marker line.
  bool Post(THLMessage&& message);
  // As Post, but a full queue makes the caller wait for room instead of dropping the message (the
  // parser handing lines to the writer: what was taken in is written). The wait ends when the owner
  // takes a message (then it posts), or when the queue stops taking posts or is interrupted (then it
  // refuses).
  bool PostWaiting(THLMessage&& message);
  // The quit message goes in behind everything queued, whatever the capacity, with the count of any
  // drops just before it; later posts are refused and the owner stops pacing, so the backlog is
  // handled without pauses.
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
  // Bytes of the waiting messages now, and the most they have held at once.
  std::size_t Bytes() const;
  std::size_t PeakBytes() const;
  // The log is ending: the owner takes what is queued without pauses.
  bool Draining() const;

 private:
  enum class State { NotOpen, Open, QuitPosted, Closed };

  struct Waiting {
    THLMessage message;
    std::size_t bytes;
  };
  THLMessage PopFront();  // with the lock held; the queue is not empty
  bool HasRoom(std::size_t bytes) const { return messages_.empty() || bytes_ + bytes <= capacity_; }
  void PushBack(THLMessage&& message, std::size_t bytes, bool& wake);  // with the lock held

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable roomCv_;  // posters waiting for room
  std::size_t roomWaiters_ = 0;
  std::deque<Waiting> messages_;
  std::size_t bytes_ = 0;
  std::size_t peakBytes_ = 0;
  std::size_t dropped_ = 0;  // texts refused since the last message taken in
  State state_ = State::NotOpen;
  bool draining_ = false;
  bool interrupted_ = false;
};

}  // namespace hx
