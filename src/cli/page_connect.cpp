// The run's one TCP connection to the paging server (see page_connect.h).
#include "cli/page_connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/page_failure.h"
#include "platform/host_lookup.h"
#include "platform/tcp_client.h"

namespace hx::page {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor that becomes readable at `deadline`: the resolver's wait ends on it, as on a stop.
UniqueFd DeadlineFd(Clock::time_point deadline) {
  UniqueFd fd = MakeUniqueFd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!fd) return fd;
  const int ms = std::max(RemainingMs(deadline), 1);  // 0 would disarm it
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  timerfd_settime(fd.get().fd, 0, &when, nullptr);
  return fd;
}

// One address: the connected socket, or none with the reason in `err` (ETIMEDOUT at the deadline).
UniqueFd ConnectOne(const addrinfo& ai, Clock::time_point deadline, int& err) {
  UniqueFd fd = MakeUniqueFd(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!fd) {
    err = errno;
    return fd;
  }
  if (connect(fd.get().fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    err = errno;
    return UniqueFd();
  }
  pollfd p{fd.get().fd, POLLOUT, 0};
  int rc;
  do {
    rc = poll(&p, 1, RemainingMs(deadline));
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) {
    err = rc == 0 ? ETIMEDOUT : errno;
    return UniqueFd();
  }
  int soerr = 0;
  socklen_t len = sizeof soerr;
  if (getsockopt(fd.get().fd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0 || soerr != 0) {
    err = soerr != 0 ? soerr : errno;
    return UniqueFd();
  }
  return fd;
}

}  // namespace

UniqueFd ConnectToServer(const std::string& host, uint16_t port, Clock::time_point deadline) {
  const std::string name = host + ":" + std::to_string(port);
  const PageFailure no_answer(kNoServer, "cannot reach the server at " + name + " (no connection within 5 s)");
  AddrInfoList addresses;
  try {
    const UniqueFd wake = DeadlineFd(deadline);
    addresses = LookUpHost(host, std::to_string(port), wake ? wake.get().fd : -1);
  } catch (const SocketInterrupted&) {
    throw no_answer;
  } catch (const SocketError& e) {
    // The resolver's own words ("cannot resolve HOST: Name or service not known").
    throw PageFailure(kNoServer, e.what());
  }
  int err = ECONNREFUSED;
  for (const addrinfo* ai = addresses.get(); ai != nullptr; ai = ai->ai_next) {
    if (UniqueFd fd = ConnectOne(*ai, deadline, err)) {
      int one = 1;
      setsockopt(fd.get().fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    if (RemainingMs(deadline) == 0) break;
  }
  // A refusal is an answer: it is told at once, with the system's words; only silence waits the 5 s.
  if (err == ETIMEDOUT) throw no_answer;
  throw PageFailure(kNoServer, "cannot connect to " + name + ": " + std::strerror(err));
}

}  // namespace hx::page
