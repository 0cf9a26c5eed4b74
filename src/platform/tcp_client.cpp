// TCP client over a POSIX socket (non-blocking descriptor, every wait bounded through poll).
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects one address within the deadline; returns the descriptor or -1 with errno-like code in err.
int ConnectOne(const addrinfo& ai, Clock::time_point deadline, int& err) {
  int fd = socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    err = errno;
    close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = poll(&p, 1, RemainingMs(deadline));
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) {
    err = rc == 0 ? ETIMEDOUT : errno;
    close(fd);
    return -1;
  }
  int soerr = 0;
  socklen_t len = sizeof soerr;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0 || soerr != 0) {
    err = soerr != 0 ? soerr : errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TcpClient::~TcpClient() { Disconnect(); }

void TcpClient::SetHost(std::string host) { host_ = std::move(host); }
void TcpClient::SetPort(uint16_t port) { port_ = port; }

void TcpClient::Connect() {
  Disconnect();
  if (host_.empty()) throw SocketError("no host");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const std::string port = std::to_string(port_);
  const int gai = getaddrinfo(host_.c_str(), port.c_str(), &hints, &raw);
  if (gai != 0) throw SocketError("cannot resolve " + host_ + ": " + gai_strerror(gai));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, freeaddrinfo);

  const auto deadline = Clock::now() + connect_timeout_;
  int err = ECONNREFUSED;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(*ai, deadline, err);
    if (fd >= 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard<std::mutex> lock(write_mutex_);
      fd_.store(fd);
      broken_.store(false);
      return;
    }
    if (RemainingMs(deadline) == 0) break;
  }
  throw SocketError(ErrnoText(("cannot connect to " + host_ + ":" + port).c_str(), err));
}

void TcpClient::Disconnect() noexcept {
  {
    std::lock_guard<std::mutex> lock(write_mutex_);
    const int fd = fd_.exchange(-1);
    if (fd >= 0) close(fd);
    broken_.store(false);
  }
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

bool TcpClient::FillInput(int timeout_ms) {
  if (!Connected()) throw SocketError("not connected");
  pollfd p{fd_.load(), POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    const int err = errno;
    Abort();
    throw SocketError(ErrnoText("poll", err));
  }
  if (rc == 0) return false;
  CompactInput();
  char chunk[16384];
  const ssize_t got = recv(p.fd, chunk, sizeof chunk, 0);
  if (got > 0) {
    input_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  const int err = got == 0 ? ECONNRESET : errno;
  Abort();
  throw SocketError(got == 0 ? std::string("connection closed by peer") : ErrnoText("recv", err));
}

void TcpClient::CompactInput() {
  if (read_pos_ == input_.size()) {
    input_.clear();
    read_pos_ = 0;
  } else if (read_pos_ > 65536) {
    input_.erase(0, read_pos_);
    read_pos_ = 0;
  }
}

void TcpClient::WaitForInput(int ms) {
  if (InputWaiting()) return;
  try {
    FillInput(ms);
  } catch (const SocketError&) {
    // Noticed a close or an error: Connected() now reports false; the reader reconnects.
  }
}

void TcpClient::ReadExact(void* dest, std::size_t n) {
  auto* out = static_cast<char*>(dest);
  const auto hard_deadline = Clock::now() + 12 * read_timeout_;
  auto deadline = Clock::now() + read_timeout_;
  while (n > 0) {
    if (InputWaiting()) {
      const std::size_t take = std::min(n, input_.size() - read_pos_);
      std::memcpy(out, input_.data() + read_pos_, take);
      read_pos_ += take;
      out += take;
      n -= take;
      deadline = std::min(Clock::now() + read_timeout_, hard_deadline);  // progress: wait afresh
      continue;
    }
    const int left = RemainingMs(deadline);
    if (left == 0 || (!FillInput(left) && RemainingMs(deadline) == 0)) {
      Abort();
      throw SocketError("read timed out");
    }
  }
}

uint32_t TcpClient::ReadUInt32BE() {
  unsigned char b[4];
  ReadExact(b, 4);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void TcpClient::Write(const void* data, std::size_t n) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  const int fd = fd_.load();
  auto fail = [&](const std::string& why) {
    broken_.store(true);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    throw SocketError(why);
  };
  if (fd < 0 || broken_.load()) throw SocketError("not connected");
  const auto* p = static_cast<const char*>(data);
  const auto deadline = Clock::now() + write_timeout_;
  while (n > 0) {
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
      if (rc == 0) fail("write timed out");
      if (rc < 0 && errno != EINTR) fail(ErrnoText("poll", errno));
      continue;
    }
    fail(ErrnoText("send", errno));
  }
}

}  // namespace hx
