// A level-triggered wake-up a thread can wait on beside its sockets (an eventfd): other threads signal
// it, the waiting thread drains it once it has looked at whatever the signal was about.
#pragma once

#include "platform/unique_fd.h"

namespace hx {

class WakeEvent {
 public:
  // Throws std::system_error when the descriptor cannot be made.
  WakeEvent();

  // Makes the descriptor readable until the next Drain. Any thread; never blocks.
  void Signal() noexcept;
  // Clears every signal given so far. Drain before looking at the flags a signal stands for, so that a
  // signal given after that look still wakes the next wait.
  void Drain() noexcept;
  bool Signaled() const noexcept;
  int Fd() const noexcept { return fd_.get().fd; }

 private:
  UniqueFd fd_;
};

}  // namespace hx
