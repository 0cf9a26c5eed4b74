// Absolute sleeps on CLOCK_MONOTONIC and the thread's timer slack.
#include "platform/pacing.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace hx {

void SleepUntil(PaceClock::time_point deadline) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  if (since_epoch <= 0) return;
  timespec at{};
  at.tv_sec = static_cast<time_t>(since_epoch / 1000000000);
  at.tv_nsec = static_cast<long>(since_epoch % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

FineTimerResolution::FineTimerResolution() : previous_slack_ns_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);  // 1 us
}

FineTimerResolution::~FineTimerResolution() {
  if (previous_slack_ns_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_ns_), 0, 0, 0);
}

}  // namespace hx
