// UDP sender over a POSIX datagram socket (IPv4).
#include "platform/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/system_error_text.h"

namespace hx {

UdpSender::UdpSender(ResolverOptions lookup) : lookup_(std::move(lookup)) {}

UdpSender::~UdpSender() = default;

DestinationResolver& UdpSender::ResolverOf(const std::string& host, bool& made) {
  std::lock_guard<std::mutex> lock(hosts_mutex_);
  const auto found = hosts_.find(host);
  made = found == hosts_.end();
  if (!made) return *found->second;
  // Built before it is stored: a resolver whose thread cannot start throws and leaves no entry behind.
  auto resolver = std::make_unique<DestinationResolver>(host, lookup_);
  if (interrupted_) resolver->Interrupt();
  return *hosts_.emplace(host, std::move(resolver)).first->second;
}

void UdpSender::Prepare(const std::string& host) {
  bool made = false;
  ResolverOf(host, made);
}

bool UdpSender::AwaitAddress(const std::string& host) {
  bool made = false;
  return ResolverOf(host, made).AwaitFirstAnswer();
}

void UdpSender::Interrupt() noexcept {
  std::lock_guard<std::mutex> lock(hosts_mutex_);
  interrupted_ = true;
  for (auto& entry : hosts_) entry.second->Interrupt();
}

void UdpSender::OpenSocket() {
  UniqueFd sock = MakeUniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) throw UdpError("Cannot create UDP socket: " + SystemErrorText(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  if (::bind(sock.get().fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    throw UdpError("Cannot bind UDP socket: " + SystemErrorText(errno));
  }
  socklen_t len = sizeof local;
  if (::getsockname(sock.get().fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    throw UdpError("Cannot read the UDP socket's port: " + SystemErrorText(errno));
  }
  local_port_ = ntohs(local.sin_port);
  // An unconnected socket is told nothing of ICMP errors unless it asks; asking makes a report fail
  // the next send, so SendBuffer takes the report from the error queue and sends again (see there).
  const int on = 1;
  if (::setsockopt(sock.get().fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
    throw UdpError("Cannot set up the UDP socket: " + SystemErrorText(errno));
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

bool UdpSender::SendBuffer(const std::string& host, uint16_t port, const void* data, std::size_t n) {
  bool made = false;
  DestinationResolver& resolver = ResolverOf(host, made);
  // Only a host nobody prepared waits for its lookup here; a sender on a schedule prepares its hosts.
  if (made) resolver.AwaitFirstAnswer();
  const std::optional<in_addr> address = resolver.Current();
  if (!address) return false;  // the resolver has said why, once
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_addr = *address;
  dest.sin_port = htons(port);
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
    if (sent >= 0) return true;
    const int err = errno;
    if (attempt >= 2 || !TakeErrorQueue()) {
      // The host may have moved (a new address, a network that went away): look again soon.
      resolver.RefreshSoon();
      throw UdpError("UDP send to " + host + ":" + std::to_string(port) + " failed: " + SystemErrorText(err));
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
