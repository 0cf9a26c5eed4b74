// Inside the stand-in server: its sockets, threads, connections and records, and the locks between them.
// Lock order: a connection's write_mutex before connections_mutex_; state_mutex_ and records_mutex_ are
// never held while taking another lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "page_watch.h"
#include "paging_server.h"
#include "server_sockets.h"

namespace hxtest {

// One station connection. The descriptor closes when the last holder lets go, so a thread still sending
// on it never writes to a number that was already reused.
struct Connection {
  explicit Connection(net::UniqueFd socket) : fd(std::move(socket)) {}
  net::UniqueFd fd;
  std::mutex write_mutex;  // one document (and its payload) at a time
  std::atomic<bool> open{true};
  std::string input;  // bytes not yet framed; touched only by the TCP thread
};

class PagingServer::Impl {
 public:
  explicit Impl(ServerConfig cfg);
  ~Impl();

  template <typename F>
  void ChangeState(F&& change) {
    std::lock_guard lock(state_mutex_);
    change(state_);
  }

  void Broadcast(std::string_view bytes);
  void DisconnectAll();
  std::size_t ConnectionCount() const;
  std::size_t ConnectionsAccepted() const;
  bool WaitForConnections(std::size_t total, std::chrono::milliseconds timeout) const;

  void Record(Request request);
  std::vector<Request> Requests() const;
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
  void ClearRequests();
  std::vector<Datagram> Datagrams() const;
  bool WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const;
  void ClearDatagrams();

  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;

 private:
  // TCP thread (tcp_loop.cpp).
  void TcpLoop();
  void AcceptAll();
  void ReadFrom(const std::shared_ptr<Connection>& c);
  void HandleFrames(const std::shared_ptr<Connection>& c);
  void HandleFrame(const std::shared_ptr<Connection>& c, std::string count_bytes, std::string payload);
  // UDP thread.
  void UdpLoop();

  bool Send(const std::shared_ptr<Connection>& c, std::string_view bytes);
  bool SendHeld(const std::shared_ptr<Connection>& c, std::string_view bytes);  // write_mutex held
  void Drop(const std::shared_ptr<Connection>& c);
  // Keeps a long-running server's records bounded; called with records_mutex_ held.
  template <typename T>
  void Trim(std::vector<T>& records) const {
    if (record_limit_ != 0 && records.size() >= record_limit_) {
      records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2));
    }
  }

  std::atomic<bool> stop_{false};
  net::UniqueFd listen_fd_, udp_fd_;
  net::WakeEvent tcp_wake_, udp_wake_;

  mutable std::mutex state_mutex_;
  ServerConfig state_;

  mutable std::mutex connections_mutex_;
  mutable std::condition_variable connections_cv_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::size_t accepted_ = 0;

  mutable std::mutex records_mutex_;
  mutable std::condition_variable records_cv_;
  std::vector<Request> requests_;
  std::vector<Datagram> datagrams_;
  std::size_t record_limit_ = 0;

  PageWatch page_watch_;

  // Declared last: started when everything above exists, joined in the destructor before it goes.
  std::thread tcp_thread_, udp_thread_;
};

}  // namespace hxtest
