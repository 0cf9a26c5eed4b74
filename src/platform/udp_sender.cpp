// UDP sender over a POSIX datagram socket (IPv4).
#include "platform/udp_sender.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace hx {
namespace {

struct AddrInfoFreer {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

std::string SystemText(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
}

// The host is looked up on every send, as the address setting may change between pages.
sockaddr_in Resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoFreer> owner(found);
  if (rc != 0 || found == nullptr) {
    throw UdpError("Cannot resolve host \"" + host + "\": " + (rc == EAI_SYSTEM ? SystemText(errno) : gai_strerror(rc)));
  }
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

UdpSender::~UdpSender() = default;

void UdpSender::OpenSocket() {
  UniqueFd sock = MakeUniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) throw UdpError("Cannot create UDP socket: " + SystemText(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (::bind(sock.get().fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw UdpError("Cannot bind UDP socket: " + SystemText(errno));
  }
  socklen_t len = sizeof local;
  if (::getsockname(sock.get().fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    throw UdpError("Cannot read the UDP socket's port: " + SystemText(errno));
  }
  local_port_ = ntohs(local.sin_port);
  // An unconnected socket is told nothing of ICMP errors unless it asks; asking makes a report fail
  // the next send, so SendBuffer takes the report from the error queue and sends again (see there).
  const int on = 1;
  if (::setsockopt(sock.get().fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
    throw UdpError("Cannot set up the UDP socket: " + SystemText(errno));
  }
  socket_ = std::move(sock);
}

bool UdpSender::TakeErrorQueue() {
  bool any = false;
  for (;;) {
    sockaddr_in offender{};
    char control[512];
    char byte;
    iovec iov{&byte, sizeof byte};
    msghdr msg{};
    msg.msg_name = &offender;
    msg.msg_namelen = sizeof offender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(socket_.get().fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      return any;
    }
    any = true;
    // The queued datagram's own destination is the one that refused it.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &offender.sin_addr, text, sizeof text);
    refusal_ = std::string(text) + ":" + std::to_string(ntohs(offender.sin_port));
  }
}

void UdpSender::SendBuffer(const std::string& host, uint16_t port, const void* data, std::size_t n) {
  const sockaddr_in dest = Resolve(host, port);  // outside the lock: a name lookup may take a while
  std::lock_guard<std::mutex> lock(mutex_);
  if (!socket_) OpenSocket();
  // A failure that comes with a queued ICMP report belongs to an earlier datagram (a receiver that is
  // not there, or no longer): this datagram has not gone yet, and a refusing receiver may be back, so
  // the report is taken and the datagram sent again. A second report in between is just as harmless.
  for (int attempt = 0;; ++attempt) {
    ssize_t sent;
    do {
      sent = ::sendto(socket_.get().fd, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return;
    const int err = errno;
    if (attempt >= 2 || !TakeErrorQueue()) {
      throw UdpError("UDP send to " + host + ":" + std::to_string(port) + " failed: " + SystemText(err));
    }
  }
}

std::optional<std::string> UdpSender::TakeRefusal() {
  // Only what a send has already met: looking at the error queue here would cost every datagram a
  // system call, and a report shows at the next send anyway.
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(refusal_, std::nullopt);
}

uint16_t UdpSender::LocalPort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_port_;
}

}  // namespace hx
