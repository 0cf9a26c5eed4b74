// Running a sender on time that the test moves: a pace timer that stands still until told, a capture
// that has recorded everything at once, and a stepper that stamps each datagram with the time it left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "paging_server.h"
#include "platform/capture_input.h"
#include "platform/pacing.h"

namespace hxtest {

class SteppedTimer final : public hx::PaceTimer {
 public:
  hx::PaceClock::time_point Now() override;
  // Blocks until the test has moved the time to the deadline, or until interrupted.
  void SleepUntil(hx::PaceClock::time_point deadline) override;
  void Interrupt() noexcept override;

  // Waits (bounded, in real time) until the sender is blocked on this timer; returns its deadline.
  std::optional<hx::PaceClock::time_point> WaitForSleeper(std::chrono::milliseconds timeout);
  // Moves the time on (never back); a sleeper whose deadline has come wakes.
  void AdvanceTo(hx::PaceClock::time_point time);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  hx::PaceClock::time_point now_{std::chrono::seconds(1000)};
  std::optional<hx::PaceClock::time_point> sleeping_;
  bool interrupted_ = false;
};

// A datagram and the (stepped) time at which its sender sent it.
struct TimedDatagram {
  hx::PaceClock::time_point at;
  std::string bytes;
};

// Lets a sender that runs on `timer` go on until at least `n` of its datagrams have reached `server`:
// whenever the sender waits, what it has sent so far is stamped with the current time, and the time
// moves to the wait's deadline. Returns with the sender blocked in a wait (false when it never waited
// within a few seconds, e.g. because its page ended).
bool StepUntil(SteppedTimer& timer, PagingServer& server, std::vector<TimedDatagram>& sent, std::size_t n);

// A capture input that has recorded all of its samples at once: it hands them out as fast as they are
// asked for, then waits until aborted, like a device with nothing new yet.
class HeldCapture final : public hx::CaptureInput {
 public:
  explicit HeldCapture(std::string samples) : samples_(std::move(samples)) {}
  void Init() override {}
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override;
  void Flush() noexcept override {}
  void Abort() noexcept override;

 private:
  const std::string samples_;
  std::size_t pos_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool aborted_ = false;
};

}  // namespace hxtest
