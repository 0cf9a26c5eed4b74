// The stand-in server's public face, its lifetime, the connection list and the records.
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "server_documents.h"
#include "server_impl.h"
#include "wire_text.h"

namespace hxtest {

// Both sockets are bound in the initialiser list, so a bind failure throws before any thread
// exists.
PagingServer::Impl::Impl(ServerConfig cfg)
    : listen_fd_(net::BindSocket(cfg.bind_address, cfg.tcp_port, SOCK_STREAM)),
      udp_fd_(net::BindSocket(cfg.bind_address, cfg.udp_port, SOCK_DGRAM)),
      state_(std::move(cfg)) {
  // When the config asks for port 0 the system picks a free port. Reading it back gives TcpPort
  // and UdpPort the real number.
  tcp_port = net::LocalPort(listen_fd_.Get());
  udp_port = net::LocalPort(udp_fd_.Get());
  // The limit is copied out of state_ so that Trim, which runs under records_mutex_, never needs
  // state_mutex_, keeping the lock-order rule.
  record_limit_ = state_.record_limit;
  // The sink moves into page_watch_ and leaves state_.page_lines empty, so only page_watch_ calls
  // it.
  page_watch_.SetSink(std::exchange(state_.page_lines, {}));
  tcp_thread_ = std::thread([this] { TcpLoop(); });
  // The TCP thread already runs on this object. If the UDP thread cannot start, the TCP thread
  // must be stopped and joined before the exception escapes. Otherwise destroying a joinable
  // std::thread calls std::terminate.
  try {
    udp_thread_ = std::thread([this] { UdpLoop(); });
  } catch (...) {
    stop_ = true;
    tcp_wake_.Signal();
    tcp_thread_.join();
    throw;
  }
}

PagingServer::Impl::~Impl() {
  // Threads first: the sockets they poll close only after both have returned.
  stop_ = true;
  tcp_wake_.Signal();
  udp_wake_.Signal();
  tcp_thread_.join();
  udp_thread_.join();
  // Runs after both joins, so no Received or Tick can race with the final end lines for pages
  // still open.
  page_watch_.EndAll();
}

bool PagingServer::Impl::Send(const std::shared_ptr<Connection>& c, std::string_view bytes) {
  std::lock_guard lock(c->write_mutex);
  return SendHeld(c, bytes);
}

bool PagingServer::Impl::SendHeld(const std::shared_ptr<Connection>& c, std::string_view bytes) {
  // A connection already dropped fails at once, without touching its shut-down socket.
  if (!c->open) return false;
  // A station that stops reading for this long is treated as gone.
  if (net::SendAll(c->fd.Get(), bytes, stop_, std::chrono::seconds(5))) return true;
  // Drop takes connections_mutex_ while write_mutex is still held, which is the order the lock
  // rule allows.
  Drop(c);
  return false;
}

void PagingServer::Impl::Drop(const std::shared_ptr<Connection>& c) {
  c->open = false;
  // Shut down, not closed: the descriptor stays valid for whoever still holds the connection.
  shutdown(c->fd.Get(), SHUT_RDWR);
  {
    std::lock_guard lock(connections_mutex_);
    std::erase(connections_, c);
  }
  // Wakes the TCP thread's wait so it sees the changed connection list.
  tcp_wake_.Signal();
}

void PagingServer::Impl::Broadcast(std::string_view bytes) {
  // Copies the list under the lock and sends outside it. Otherwise a slow station would hold
  // connections_mutex_ for up to the 5 s send limit, and a failed send's Drop would try to take
  // that mutex again.
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard lock(connections_mutex_);
    targets = connections_;
  }
  for (const auto& c : targets) Send(c, bytes);
}

// Takes the whole list in one swap. accepted_ is left alone, so ConnectionsAccepted still counts
// these connections.
void PagingServer::Impl::DisconnectAll() {
  std::vector<std::shared_ptr<Connection>> dropped;
  {
    std::lock_guard lock(connections_mutex_);
    dropped.swap(connections_);
  }
  for (const auto& c : dropped) {
    c->open = false;
    shutdown(c->fd.Get(), SHUT_RDWR);
  }
  tcp_wake_.Signal();
}

std::size_t PagingServer::Impl::ConnectionCount() const {
  std::lock_guard lock(connections_mutex_);
  return connections_.size();
}

std::size_t PagingServer::Impl::ConnectionsAccepted() const {
  std::lock_guard lock(connections_mutex_);
  return accepted_;
}

bool PagingServer::Impl::WaitForConnections(std::size_t total, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(connections_mutex_);
  // Waits on the total ever accepted, not on the open connections. A station that connected and
  // has already left still counts toward total.
  return connections_cv_.wait_for(lock, timeout, [&] { return accepted_ >= total; });
}

void PagingServer::Impl::Record(Request request) {
  {
    std::lock_guard lock(records_mutex_);
    // Trimming comes before the push. With a limit of 4 and 4 records kept, the oldest 2 go,
    // leaving 3 after the new one.
    Trim(requests_);
    requests_.push_back(std::move(request));
  }
  // Notified after the lock is released. The one condition variable serves both request and
  // datagram waits, and each predicate checks its own vector.
  records_cv_.notify_all();
}

std::vector<PagingServer::Request> PagingServer::Impl::Requests() const {
  std::lock_guard lock(records_mutex_);
  // Returns a copy, so callers can read it without the lock.
  return requests_;
}

bool PagingServer::Impl::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(records_mutex_);
  return records_cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void PagingServer::Impl::ClearRequests() {
  std::lock_guard lock(records_mutex_);
  // A later WaitForRequests(n) counts only requests recorded after this clear.
  requests_.clear();
}

std::vector<PagingServer::Datagram> PagingServer::Impl::Datagrams() const {
  std::lock_guard lock(records_mutex_);
  return datagrams_;
}

bool PagingServer::Impl::WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(records_mutex_);
  return records_cv_.wait_for(lock, timeout, [&] { return datagrams_.size() >= n; });
}

void PagingServer::Impl::ClearDatagrams() {
  std::lock_guard lock(records_mutex_);
  datagrams_.clear();
}

// ---- public API ----

PagingServer::PagingServer(ServerConfig cfg) : impl_(std::make_unique<Impl>(std::move(cfg))) {}
PagingServer::~PagingServer() = default;

uint16_t PagingServer::TcpPort() const { return impl_->tcp_port; }
uint16_t PagingServer::UdpPort() const { return impl_->udp_port; }

void PagingServer::SetBusy(bool busy) {
  // Each setter changes state_ under state_mutex_ and takes effect for whatever is handled after
  // it returns.
  impl_->ChangeState([&](ServerConfig& s) { s.busy = busy; });
}
void PagingServer::SetPageReply(std::string format, bool rtp) {
  impl_->ChangeState([&](ServerConfig& s) {
    s.page_format = std::move(format);
    s.page_rtp = rtp;
  });
}
void PagingServer::SetRepliesEnabled(bool enabled) {
  impl_->ChangeState([&](ServerConfig& s) { s.replies_enabled = enabled; });
}
void PagingServer::SetGreeting(std::string accepted_text, std::optional<std::string> format) {
  impl_->ChangeState([&](ServerConfig& s) {
    s.accepted_text = std::move(accepted_text);
    s.greeting_format = std::move(format);
  });
}
void PagingServer::SetZones(std::vector<Zone> zones) {
  impl_->ChangeState([&](ServerConfig& s) { s.zones = std::move(zones); });
}
void PagingServer::SetNotifications(std::vector<Notification> notifications) {
  impl_->ChangeState([&](ServerConfig& s) { s.notifications = std::move(notifications); });
}
void PagingServer::SetNotificationsEnabled(bool enabled) {
  impl_->ChangeState([&](ServerConfig& s) { s.notifications_enabled = enabled; });
}

std::vector<PagingServer::Request> PagingServer::Requests() const { return impl_->Requests(); }
bool PagingServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->WaitForRequests(n, timeout);
}
void PagingServer::ClearRequests() { impl_->ClearRequests(); }
std::vector<PagingServer::Datagram> PagingServer::Datagrams() const { return impl_->Datagrams(); }
bool PagingServer::WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->WaitForDatagrams(n, timeout);
}
void PagingServer::ClearDatagrams() { impl_->ClearDatagrams(); }

void PagingServer::PushEnableNotification() {
  // The document is framed once, and the same bytes go to every connection open at that moment.
  impl_->Broadcast(wire::Frame(docs::NotificationPush("ENABLENOTIFICATION", std::nullopt)));
}
void PagingServer::PushDisableNotification() {
  impl_->Broadcast(wire::Frame(docs::NotificationPush("DISABLENOTIFICATION", std::nullopt)));
}
void PagingServer::PushNotificationActivated(const std::string& caption) {
  impl_->Broadcast(wire::Frame(docs::NotificationPush("NOTIFICATIONACTIVATED", caption)));
}
void PagingServer::PushNotificationStopped(const std::string& caption) {
  impl_->Broadcast(wire::Frame(docs::NotificationPush("NOTIFICATIONSTOPPED", caption)));
}
void PagingServer::SendFrame(const std::string& utf8_text) { impl_->Broadcast(wire::Frame(utf8_text)); }
// Skips framing: the bytes go out exactly as given.
void PagingServer::SendRaw(const std::string& bytes) { impl_->Broadcast(bytes); }

std::size_t PagingServer::ConnectionCount() const { return impl_->ConnectionCount(); }
std::size_t PagingServer::ConnectionsAccepted() const { return impl_->ConnectionsAccepted(); }
bool PagingServer::WaitForConnections(std::size_t total_accepted, std::chrono::milliseconds timeout) const {
  return impl_->WaitForConnections(total_accepted, timeout);
}
void PagingServer::DisconnectAll() { impl_->DisconnectAll(); }

}  // namespace hxtest
