// The stand-in server's two threads: the TCP loop (accept, greet, read frames, answer) and the UDP
// receiver (record every datagram with its arrival time).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "server_documents.h"
#include "server_impl.h"
#include "wire_text.h"

namespace hxtest {
namespace {

// The poll time-out is only a safety net: every change that matters also signals the wake event.
constexpr int kPollSliceMs = 1000;

}  // namespace

void PagingServer::Impl::TcpLoop() {
  std::vector<std::shared_ptr<Connection>> polled;
  std::vector<pollfd> fds;
  while (!stop_) {
    {
      std::lock_guard lock(connections_mutex_);
      polled = connections_;
    }
    fds.assign({{tcp_wake_.Fd(), POLLIN, 0}, {listen_fd_.Get(), POLLIN, 0}});
    for (const auto& c : polled) fds.push_back({c->fd.Get(), POLLIN, 0});
    const int rc = poll(fds.data(), fds.size(), kPollSliceMs);
    if (stop_) break;
    if (rc < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) tcp_wake_.Drain();
    if (fds[1].revents != 0) AcceptAll();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (fds[i + 2].revents != 0) ReadFrom(polled[i]);
    }
  }
}

void PagingServer::Impl::AcceptAll() {
  for (;;) {
    net::UniqueFd fd(accept4(listen_fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.Get() < 0) {
      // Out of descriptors and the like leave the backlog readable: pause rather than spin on it.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return;
    }
    // A push often follows a reply at once; it must not wait for the station's delayed ACK.
    const int on = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_shared<Connection>(std::move(fd));
    std::optional<std::string> greeting;
    {
      std::lock_guard lock(state_mutex_);
      if (state_.greet) greeting = wire::Frame(docs::Greeting(state_.accepted_text, state_.greeting_format));
    }
    // Listed and greeted under the write lock, so a push sent meanwhile cannot overtake the greeting.
    std::lock_guard write_lock(c->write_mutex);
    {
      std::lock_guard lock(connections_mutex_);
      connections_.push_back(c);
      ++accepted_;
    }
    connections_cv_.notify_all();
    if (greeting) SendHeld(c, *greeting);
  }
}

void PagingServer::Impl::ReadFrom(const std::shared_ptr<Connection>& c) {
  // One chunk per wake-up: poll is level-triggered, and a station that never stops sending must not
  // starve the others.
  char buffer[64 * 1024];
  ssize_t n;
  do {
    if (!c->open) return;
    n = recv(c->fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    c->input.append(buffer, static_cast<std::size_t>(n));
    HandleFrames(c);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    Drop(c);  // closed by the station, or broken
  }
}

void PagingServer::Impl::HandleFrames(const std::shared_ptr<Connection>& c) {
  std::size_t pos = 0;
  while (c->input.size() - pos >= 4) {
    const std::string_view rest = std::string_view(c->input).substr(pos);
    const std::int32_t count = wire::ReadCount(rest);
    // Checked before anything is buffered for it: a hostile count must not make us allocate.
    if (count < 0 || count > wire::kMaxFrameBytes) {
      Drop(c);
      return;
    }
    const auto size = static_cast<std::size_t>(count);
    if (rest.size() - 4 < size) break;
    HandleFrame(c, std::string(rest.substr(0, 4)), std::string(rest.substr(4, size)));
    pos += 4 + size;
    if (!c->open) return;
  }
  c->input.erase(0, pos);
}

void PagingServer::Impl::HandleFrame(const std::shared_ptr<Connection>& c, std::string count_bytes,
                                     std::string payload) {
  const std::optional<docs::ParsedRequest> parsed = docs::ParseRequest(payload);
  Request record{std::move(count_bytes), std::move(payload), {}, {}};
  if (parsed) {
    record.object = parsed->object;
    record.command = parsed->command;
  }
  // Recorded before the answer goes out, so a test that saw the reply also sees the request.
  Record(std::move(record));
  if (!parsed) return;  // an unreadable request gets no answer, as a real server could not give one

  docs::Reply reply;
  bool close_after = false;
  std::optional<std::string> page_format;
  std::string page_rtp;
  {
    std::lock_guard lock(state_mutex_);
    if (!state_.replies_enabled) return;
    reply = docs::BuildReply(*parsed, state_);
    close_after = state_.close_after_reply;
    if (!state_.busy) page_format = state_.page_format;
    page_rtp = state_.page_rtp_text.value_or(state_.page_rtp ? "1" : "0");
  }
  // The icon bytes follow their frame in the same write, so no push can slip between them.
  if (!Send(c, wire::Frame(reply.document) + reply.payload)) return;
  if (parsed->command == "SENDPAGE") page_watch_.Requested(parsed->zones, page_format, page_rtp, std::chrono::steady_clock::now());
  if (close_after) {
    Drop(c);  // the answer is sent before the end of the stream: the station reads both at once
    return;
  }
  if (reply.push == docs::PushKind::kActivated) {
    Broadcast(wire::Frame(docs::NotificationPush("NOTIFICATIONACTIVATED", reply.caption)));
  } else if (reply.push == docs::PushKind::kStopped) {
    Broadcast(wire::Frame(docs::NotificationPush("NOTIFICATIONSTOPPED", reply.caption)));
  }
}

void PagingServer::Impl::UdpLoop() {
  std::string buffer(64 * 1024, '\0');
  while (!stop_) {
    pollfd fds[2] = {{udp_wake_.Fd(), POLLIN, 0}, {udp_fd_.Get(), POLLIN, 0}};
    const int rc = poll(fds, 2, kPollSliceMs);
    if (stop_) break;
    if (rc < 0 && errno != EINTR) break;
    page_watch_.Tick(std::chrono::steady_clock::now());
    if (rc <= 0 || fds[1].revents == 0) continue;
    for (;;) {
      sockaddr_storage from{};
      socklen_t from_size = sizeof from;
      const ssize_t n = recvfrom(udp_fd_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) break;
      Datagram d{buffer.substr(0, static_cast<std::size_t>(n)), std::chrono::steady_clock::now()};
      page_watch_.Received(net::AddressText(from, from_size), d.bytes.size(), d.arrival);
      {
        std::lock_guard lock(records_mutex_);
        Trim(datagrams_);
        datagrams_.push_back(std::move(d));
      }
      records_cv_.notify_all();
    }
  }
}

}  // namespace hxtest
