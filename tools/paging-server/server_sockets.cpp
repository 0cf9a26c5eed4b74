// POSIX socket helpers of the stand-in server.
#include "server_sockets.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

namespace hxtest::net {
namespace {

// Wraps an errno value in std::system_error with the generic category, so every setup failure
// surfaces as one exception type whose message names the step and the address.
[[noreturn]] void ThrowErrno(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

}  // namespace

// The descriptor is set to -1 after closing, so a second Reset, the destructor or a later
// move-assignment closes nothing twice.
void UniqueFd::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// The eventfd is non-blocking so that Drain on a zero counter fails at once instead of stalling
// the poll loop that calls it; close-on-exec keeps it out of child processes.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_.Get() < 0) ThrowErrno("eventfd", errno);
}

void WakeEvent::Signal() {
  const std::uint64_t one = 1;
  // A full counter still reads as signalled, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t n = write(fd_.Get(), &one, sizeof one);
}

// One read returns the whole counter and resets it to zero, so any number of Signal calls since
// the last drain are consumed together; with nothing pending the read fails with EAGAIN and the
// result is ignored.
void WakeEvent::Drain() {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = read(fd_.Get(), &value, sizeof value);
}

UniqueFd BindSocket(const std::string& address, uint16_t port, int type) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* raw = nullptr;
  const std::string port_text = std::to_string(port);
  // An empty address passes null together with AI_PASSIVE, which resolves to the wildcard address.
  const int gai = getaddrinfo(address.empty() ? nullptr : address.c_str(), port_text.c_str(), &hints, &raw);
  // getaddrinfo reports its own codes rather than errno, so the exception carries EINVAL and the
  // resolver's text goes into the message.
  if (gai != 0) throw std::system_error(EINVAL, std::generic_category(), "resolve " + address + ": " + gai_strerror(gai));
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, freeaddrinfo);

  const std::string where = address + ":" + port_text;
  // Only the first resolved entry is used; if it cannot be bound, the call throws rather than
  // trying the next one.
  UniqueFd fd(socket(raw->ai_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, raw->ai_protocol));
  if (fd.Get() < 0) ThrowErrno("socket for " + where, errno);
  if (type == SOCK_STREAM) {
    const int on = 1;
    // This lets a restarted server bind its port again while earlier connections still linger in
    // TIME_WAIT.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (bind(fd.Get(), raw->ai_addr, raw->ai_addrlen) != 0) ThrowErrno("bind " + where, errno);
  if (type == SOCK_STREAM && listen(fd.Get(), 64) != 0) ThrowErrno("listen " + where, errno);
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Returns 0 on failure or for a family other than IPv4 or IPv6.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

std::string AddressText(const sockaddr_storage& address, socklen_t size) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return address.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

bool SendAll(int fd, std::string_view bytes, const std::atomic<bool>& stop, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      deadline = Clock::now() + timeout;  // a slow reader that keeps reading is not a dead one
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Only EAGAIN or EWOULDBLOCK, or a zero-byte send, reach this point; the deadline counts from
    // the last progress, not from the start.
    if (stop.load() || Clock::now() >= deadline) return false;
    pollfd p{fd, POLLOUT, 0};
    // The 50 ms slice bounds how long a stop request goes unnoticed; the poll result is ignored
    // because the next send reports the real state.
    poll(&p, 1, 50);
  }
  return true;
}

}  // namespace hxtest::net
