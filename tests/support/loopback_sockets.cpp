// Loopback sockets for fault tests.
#include "support/loopback_sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hxtest {
namespace {

// Binds a TCP socket to an ephemeral port of 127.0.0.1; the port is written to `port`.
int BoundLoopbackSocket(uint16_t& port) {
  // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname reads the
  // chosen port back. On failure the descriptor is closed before the throw.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  // The socket is closed at once, so another process can take the port before the test uses it.
  close(BoundLoopbackSocket(port));
  return port;
}

HangingListener::HangingListener() {
  listener_ = BoundLoopbackSocket(port_);
  // The filler connects while nothing accepts, and it is never accepted, so it stays in the accept
  // queue that the backlog of 0 allows.
  filler_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  if (listen(listener_, 0) != 0 || filler_ < 0 ||
      connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (filler_ >= 0) close(filler_);
    close(listener_);
    throw std::runtime_error("cannot fill a loopback listener");
  }
}

// The filler is closed first and then the listener, which ends any connect still waiting on the
// port.
HangingListener::~HangingListener() {
  close(filler_);
  close(listener_);
}

}  // namespace hxtest
