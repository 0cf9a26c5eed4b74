// The run's one TCP connection to the paging server (see page_connect.h).
#include "cli/page_connect.h"

#include <sys/timerfd.h>

#include <algorithm>

#include "cli/page_failure.h"
#include "platform/tcp_client.h"

namespace hx::page {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Remaining(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

// A descriptor that becomes readable at `deadline`: the lookup's and the connect's waits end on it.
UniqueFd DeadlineFd(Clock::time_point deadline) {
  UniqueFd fd = MakeUniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!fd) return fd;
  const auto ms = std::max<long long>(Remaining(deadline).count(), 1);  // 0 would disarm it
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  timerfd_settime(fd.get().fd, 0, &when, nullptr);
  return fd;
}

}  // namespace

UniqueFd ConnectToServer(const std::string& host, uint16_t port, Clock::time_point deadline) {
  try {
    const UniqueFd wake = DeadlineFd(deadline);
    return ConnectTcp(host, port, Remaining(deadline), wake ? wake.get().fd : -1);
  } catch (const SocketInterrupted&) {
    throw PageFailure(kNoServer, "cannot reach the server at " + host + ":" + std::to_string(port) +
                                     " (no connection within 5 s)");
  } catch (const SocketError& e) {
    // A refusal or a name that does not resolve is an answer: told at once, in the system's or the
    // resolver's words ("cannot connect to HOST:PORT: Connection refused"); only silence waits the 5 s.
    throw PageFailure(kNoServer, e.what());
  }
}

}  // namespace hx::page
