// TCP client over a POSIX socket (non-blocking descriptor; every wait goes through poll together with the
// wake descriptor).
#include "platform/tcp_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_lookup.h"
#include "platform/system_error_text.h"

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Milliseconds left until the deadline, clamped at 0 so that a deadline already passed makes poll
// return at once; a negative value would make poll wait without limit.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll() on a socket and the wake descriptor (ignored when -1); EINTR restarts with the same time-out,
// which only a signal storm could stretch. Returns poll's result.
int PollWithWake(int fd, short events, int wake_fd, int timeout_ms, pollfd (&fds)[2]) {
  // poll skips an entry whose descriptor is negative, so a wake_fd of -1 leaves fds[1].revents at
  // 0.
  fds[0] = {fd, events, 0};
  fds[1] = {wake_fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(fds, 2, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

bool WakeFired(const pollfd (&fds)[2]) { return fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0; }

// Connects one address within the deadline; returns the descriptor or -1 with an errno code in err.
int ConnectOne(const addrinfo& ai, Clock::time_point deadline, int wake_fd, int& err) {
  // Non-blocking, so connect returns EINPROGRESS and the wait can be bounded by poll; UniqueFd
  // closes the socket on every failure path and release hands it out on success.
  UniqueFd fd = MakeUniqueFd(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!fd) {
    err = errno;
    return -1;
  }
  if (connect(fd.get().fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd.release().fd;
  if (errno != EINPROGRESS) {
    err = errno;
    return -1;
  }
  pollfd fds[2];
  const int rc = PollWithWake(fd.get().fd, POLLOUT, wake_fd, RemainingMs(deadline), fds);
  // The wake wins even when the connect has just completed; throwing instead of setting err stops
  // ConnectTcp from trying further addresses, and unwinding closes the socket.
  if (rc > 0 && WakeFired(fds)) throw SocketInterrupted("connect abandoned");
  if (rc <= 0) {
    err = rc == 0 ? ETIMEDOUT : errno;
    return -1;
  }
  int soerr = 0;
  socklen_t len = sizeof soerr;
  // Writability only says the attempt ended; SO_ERROR tells success from a failure such as
  // ECONNREFUSED.
  if (getsockopt(fd.get().fd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0 || soerr != 0) {
    err = soerr != 0 ? soerr : errno;
    return -1;
  }
  return fd.release().fd;
}

}  // namespace

UniqueFd ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, int wake_fd) {
  if (host.empty()) throw SocketError("no host", "No host name given");
  const std::string port_text = std::to_string(port);
  const AddrInfoList list = LookUpHost(host, port_text, wake_fd);

  // One deadline for every address: with 5000 ms, an address that takes 4000 ms leaves the next
  // one 1000 ms.
  const auto deadline = Clock::now() + timeout;
  // err keeps the last address's failure; this initial value is reported only when the list holds
  // no address.
  int err = ECONNREFUSED;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(*ai, deadline, wake_fd, err);
    if (fd >= 0) {
      int one = 1;
      // Small writes go out at once; a failure of this option is ignored.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return MakeUniqueFd(fd);
    }
    // Once the deadline has passed, further addresses would only poll for 0 ms and report
    // ETIMEDOUT.
    if (RemainingMs(deadline) == 0) break;
  }
  throw SocketError(ErrnoText("cannot connect to " + host + ":" + port_text, err), SystemErrorText(err));
}

TcpClient::~TcpClient() { Disconnect(); }

void TcpClient::SetHost(std::string host) { host_ = std::move(host); }
void TcpClient::SetPort(uint16_t port) { port_ = port; }

void TcpClient::Connect() {
  // Disconnecting first means a throwing ConnectTcp leaves the client disconnected, not on the old
  // socket.
  Disconnect();
  TakeSocket(ConnectTcp(host_, port_, connect_timeout_, wake_fd_).release().fd);
}

void TcpClient::Adopt(UniqueFd connected_fd) {
  Disconnect();
  const int fd = connected_fd.release().fd;
  if (fd < 0) return;
  // recv and send below rely on EAGAIN instead of blocking, so the adopted socket is made
  // non-blocking; a failing fcntl is ignored.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  TakeSocket(fd);
}

// The old reason is cleared before the new descriptor appears; descriptor, broken flag and serial
// then change together under write_mutex_, so a Write sees either the old connection or the whole
// new one.
void TcpClient::TakeSocket(int fd) {
  {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    break_reason_.clear();
  }
  std::lock_guard<std::mutex> lock(write_mutex_);
  fd_.store(fd);
  broken_.store(false);
  serial_.fetch_add(1);
}

void TcpClient::Disconnect() noexcept {
  {
    std::lock_guard<std::mutex> lock(write_mutex_);
    // exchange reads and clears in one step; serial_ moves only when a socket was open, so
    // repeated Disconnect calls leave it alone.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
      close(fd);
      serial_.fetch_add(1);
    }
    broken_.store(false);
  }
  // The buffer is the reader's alone, so it is cleared outside the lock.
  input_.clear();
  read_pos_ = 0;
}

bool TcpClient::Connected() const noexcept { return fd_.load() >= 0 && !broken_.load(); }

void TcpClient::Abort() noexcept {
  // shutdown, not close: the descriptor stays valid (and unreused) until the reader disconnects.
  broken_.store(true);
  const int fd = fd_.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

std::string TcpClient::BreakReason() const {
  std::lock_guard<std::mutex> lock(reason_mutex_);
  return break_reason_;
}

void TcpClient::NoteBreak(const std::string& reason) noexcept {
  try {
    std::lock_guard<std::mutex> lock(reason_mutex_);
    // Only the first failure is kept; a later one of the same connection, such as one caused by
    // the shutdown, is dropped.
    if (break_reason_.empty()) break_reason_ = reason;
  } catch (...) {
    // Out of memory: the break goes without its reason.
  }
}

void TcpClient::Break(const std::string& what, const std::string& reason) {
  NoteBreak(reason);
  Abort();
  throw SocketError(what, reason);
}

TcpClient::Wait TcpClient::FillInput(int timeout_ms) {
  if (!Connected()) throw SocketError("not connected");
  pollfd fds[2];
  const int rc = PollWithWake(fd_.load(), POLLIN, wake_fd_, timeout_ms, fds);
  if (rc < 0) {
    const int err = errno;
    Break(ErrnoText("poll", err), SystemErrorText(err));
  }
  if (rc == 0) return Wait::TimedOut;
  // The wake comes first: a peer that keeps sending must not keep the reader from stopping.
  if (WakeFired(fds)) return Wait::Woken;
  // Consumed bytes are dropped before new ones are appended.
  CompactInput();
  char chunk[16384];
  const ssize_t got = recv(fds[0].fd, chunk, sizeof chunk, 0);
  if (got > 0) {
    input_.append(chunk, static_cast<std::size_t>(got));
    return Wait::Input;
  }
  // Readiness with nothing to read answers Input with nothing appended; ReadExact's loop looks at
  // the buffer again.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Wait::Input;
  // recv of 0 is the peer's orderly close; Break never returns, so the lines after it run only for
  // a recv error.
  if (got == 0) Break("connection closed by peer", "Connection closed by server");
  const int err = errno;
  Break(ErrnoText("recv", err), SystemErrorText(err));
}

void TcpClient::CompactInput() {
  // Fully consumed: reset cheaply. Otherwise shift only past 64 KiB consumed: read_pos_ 70000 of
  // 80000 erases 70000 and keeps 10000.
  if (read_pos_ == input_.size()) {
    input_.clear();
    read_pos_ = 0;
  } else if (read_pos_ > 65536) {
    input_.erase(0, read_pos_);
    read_pos_ = 0;
  }
}

TcpClient::Wait TcpClient::WaitForInput(int ms) {
  if (InputWaiting()) return Wait::Input;
  if (!Connected()) return Wait::Closed;
  try {
    // Any negative ms becomes -1, poll's unlimited wait.
    return FillInput(ms < 0 ? -1 : ms);
  } catch (const SocketError&) {
    // Noticed a close or an error: Connected() now reports false; the reader reconnects.
    return Wait::Closed;
  }
}

void TcpClient::ReadExact(void* dest, std::size_t n) {
  auto* out = static_cast<char*>(dest);
  // With the default 5000 ms the whole read may take at most 60 s.
  const auto hard_deadline = Clock::now() + 12 * read_timeout_;
  auto deadline = Clock::now() + read_timeout_;
  while (n > 0) {
    if (InputWaiting()) {
      const std::size_t take = std::min(n, input_.size() - read_pos_);
      std::memcpy(out, input_.data() + read_pos_, take);
      read_pos_ += take;
      out += take;
      n -= take;
      // Each chunk renews the quiet-time deadline, but never past the hard one.
      deadline = std::min(Clock::now() + read_timeout_, hard_deadline);  // progress: wait afresh
      continue;
    }
    const int left = RemainingMs(deadline);
    const Wait waited = left == 0 ? Wait::TimedOut : FillInput(left);
    if (waited == Wait::Woken) {
      // Bytes of this read are already taken from the buffer, so the stream cannot be resumed.
      Abort();
      throw SocketInterrupted("read abandoned");
    }
    // A time-out with time still left comes from millisecond rounding; the loop polls the rest.
    if (waited == Wait::TimedOut && RemainingMs(deadline) == 0) Break("read timed out", SystemErrorText(ETIMEDOUT));
  }
}

uint32_t TcpClient::ReadUInt32BE() {
  unsigned char b[4];
  ReadExact(b, 4);
  // Big-endian: bytes 00 00 01 02 give 258.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint64_t TcpClient::Write(const void* data, std::size_t n) {
  // Held for the whole block, so blocks from different threads never interleave and the descriptor
  // cannot be closed under a send.
  std::lock_guard<std::mutex> lock(write_mutex_);
  const int fd = fd_.load();
  // Like Break, but shuts down directly, since write_mutex_ is already held.
  auto fail = [&](const std::string& why, int err) {
    NoteBreak(SystemErrorText(err));
    broken_.store(true);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    throw SocketError(why, SystemErrorText(err));
  };
  if (fd < 0 || broken_.load()) throw SocketError("not connected");
  const auto* p = static_cast<const char*>(data);
  const auto deadline = Clock::now() + write_timeout_;
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
    const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent > 0) {
      p += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pf{fd, POLLOUT, 0};
      const int rc = poll(&pf, 1, RemainingMs(deadline));
      if (rc == 0) fail("write timed out", ETIMEDOUT);
      // A poll interrupted by a signal just retries within the same deadline.
      if (rc < 0 && errno != EINTR) fail(ErrnoText("poll", errno), errno);
      continue;
    }
    const int err = errno;
    fail(ErrnoText("send", err), err);
  }
  // Read under the lock, so it names the connection the bytes went out on.
  return serial_.load();
}

}  // namespace hx
