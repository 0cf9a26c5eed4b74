// The system pace timer and the thread's timer slack.
#include "platform/pacing.h"

#include <sys/prctl.h>

namespace hx {

void SystemPaceTimer::SleepUntil(PaceClock::time_point deadline) {
  // libstdc++ waits on CLOCK_MONOTONIC with an absolute time-out here (pthread_cond_clockwait): as
  // exact as an absolute clock_nanosleep, and nothing is lost between reading the clock and sleeping.
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, deadline, [this] { return interrupted_; });
}

void SystemPaceTimer::Interrupt() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

FineTimerResolution::FineTimerResolution() : previous_slack_ns_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);  // 1 us
}

FineTimerResolution::~FineTimerResolution() {
  if (previous_slack_ns_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_ns_), 0, 0, 0);
}

}  // namespace hx
