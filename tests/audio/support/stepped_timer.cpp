// The stepped timer, the stepper and the held capture.
#include "audio/support/stepped_timer.h"

#include <algorithm>
#include <cstring>

#include "audio/support/audio_test_support.h"

namespace hxtest {

hx::PaceClock::time_point SteppedTimer::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The stepped time starts at 1000 s on the pace clock and changes only through AdvanceTo.
  return now_;
}

void SteppedTimer::SleepUntil(hx::PaceClock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Once interrupted, every later sleep returns at once.
  if (interrupted_ || deadline <= now_) return;
  // Publishing the deadline lets WaitForSleeper see the sender blocked. The wait below has no
  // real-time bound: only AdvanceTo or Interrupt ends it.
  sleeping_ = deadline;
  changed_.notify_all();
  changed_.wait(lock, [&] { return interrupted_ || now_ >= deadline; });
  sleeping_.reset();
}

void SteppedTimer::Interrupt() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is never cleared.
    interrupted_ = true;
  }
  changed_.notify_all();
}

std::optional<hx::PaceClock::time_point> SteppedTimer::WaitForSleeper(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Gives up after `timeout` of real time; otherwise it returns the blocked sender's deadline.
  if (!changed_.wait_for(lock, timeout, [&] { return sleeping_.has_value(); })) return std::nullopt;
  return sleeping_;
}

void SteppedTimer::AdvanceTo(hx::PaceClock::time_point time) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Time never goes back: from 1000 s, AdvanceTo(999 s) leaves it at 1000 s.
    now_ = std::max(now_, time);
    // The sleeper is woken: a WaitForSleeper right after this must wait for its next wait.
    if (sleeping_ && *sleeping_ <= now_) sleeping_.reset();
  }
  changed_.notify_all();
}

bool StepUntil(SteppedTimer& timer, PagingServer& server, std::vector<TimedDatagram>& sent, std::size_t n) {
  for (;;) {
    const auto deadline = timer.WaitForSleeper(std::chrono::seconds(5));
    if (!deadline) return false;
    // The sender is blocked: whatever it sent before it began to wait has reached the server by now.
    SettleDatagrams(server);
    const auto received = PageDatagrams(server);
    // Only datagrams new since the last step are stamped, all with the time at which the sender
    // blocked. For example, with 3 recorded before and 5 now, entries 3 and 4 get the current
    // time.
    for (std::size_t i = sent.size(); i < received.size(); ++i) sent.push_back({timer.Now(), received[i].bytes});
    if (sent.size() >= n) return true;
    // Moving to the deadline wakes the sender; the next loop then waits for its next sleep.
    timer.AdvanceTo(*deadline);
  }
}

std::size_t HeldCapture::GetData(uint8_t* dest, std::size_t wanted) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Once every sample is handed out, the read blocks until Abort, like a device with nothing new.
  if (pos_ >= samples_.size()) wake_.wait(lock, [&] { return aborted_; });
  if (aborted_) return 0;
  // `wanted` is rounded down to even so only whole 16-bit samples go out: 7 bytes asked gives 6.
  // Asking for 1 byte returns 0 without blocking.
  const std::size_t count = std::min(wanted & ~std::size_t{1}, samples_.size() - pos_);
  std::memcpy(dest, samples_.data() + pos_, count);
  pos_ += count;
  return count;
}

void HeldCapture::Abort() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
  }
  // The notify follows the lock's release; a reader blocked above then returns 0.
  wake_.notify_all();
}

}  // namespace hxtest
