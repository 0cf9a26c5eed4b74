// Pacing of the audio senders: the monotonic clock, absolute deadlines measured from a start point,
// absolute sleeps (also ones a stop request can cut short), and fine timer resolution for a thread.
#pragma once

#include <algorithm>
#include <chrono>

namespace hx {

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, which SleepUntil waits on directly.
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

// Sleeps until the deadline as an absolute wait on the monotonic clock (nothing is lost between reading
// the clock and going to sleep); returns at once when it has passed.
void SleepUntil(PaceClock::time_point deadline);

// Sleeps until the deadline, or until stop() answers true, looked at every `slice`; the final slice
// ends exactly at the deadline. Returns false when stopped early.
template <typename StopFn>
bool SleepUntilOrStopped(PaceClock::time_point deadline, StopFn&& stop,
                         PaceClock::duration slice = std::chrono::milliseconds(10)) {
  for (;;) {
    if (stop()) return false;
    const PaceClock::time_point now = PaceClock::now();
    if (now >= deadline) return true;
    SleepUntil(std::min(deadline, now + slice));
  }
}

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
