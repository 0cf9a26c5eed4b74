// Pacing of the audio senders: the monotonic clock, absolute deadlines measured from a start point, the
// timer a sender reads and waits on (replaceable, so a test can drive time), and fine timer resolution.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hx {

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux.
using PaceClock = std::chrono::steady_clock;

// A span of milliseconds (fractions kept) in the clock's own resolution.
inline PaceClock::duration PaceMs(double ms) {
  return std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double, std::milli>(ms));
}

inline double ElapsedMs(PaceClock::time_point from, PaceClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The moment `ms` after `start`. Deadlines are always taken from one fixed start, so sleep overshoot
// never accumulates: a late wake-up only shortens the next wait.
inline PaceClock::time_point Deadline(PaceClock::time_point start, double ms) { return start + PaceMs(ms); }

// Where a sender reads the time and waits. Every wait of a sender goes through its timer, so a stop can
// cut any of them short and a test can run a page on a clock of its own.
class PaceTimer {
 public:
  virtual ~PaceTimer() = default;
  PaceTimer() = default;
  PaceTimer(const PaceTimer&) = delete;
  PaceTimer& operator=(const PaceTimer&) = delete;

  virtual PaceClock::time_point Now() = 0;
  // Waits until the deadline; returns at once when it has passed, and early once Interrupt was called.
  virtual void SleepUntil(PaceClock::time_point deadline) = 0;
  // Any thread: ends the current wait and makes every later one return at once (a page's stop).
  virtual void Interrupt() noexcept = 0;
};

// The monotonic clock and an absolute wait on it, woken by Interrupt.
class SystemPaceTimer final : public PaceTimer {
 public:
  PaceClock::time_point Now() override { return PaceClock::now(); }
  void SleepUntil(PaceClock::time_point deadline) override;
  void Interrupt() noexcept override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

// While it lives, the calling thread's sleeps end within microseconds of their deadline instead of up to
// the system's default timer slack (50 us) later: the counterpart of asking for 1 ms multimedia timer
// resolution around a send loop. Must be destroyed on the thread that made it.
class FineTimerResolution {
 public:
  FineTimerResolution();
  ~FineTimerResolution();
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;

 private:
  long previous_slack_ns_;
};

}  // namespace hx
