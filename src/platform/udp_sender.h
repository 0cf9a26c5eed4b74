// UDP sender: one datagram to a host text and port, resolving the host on every send; the local
// socket (ephemeral port) is made and bound at the first send and kept for the sender's life. A
// destination that refuses datagrams (ICMP unreachable) does not make later sends fail; it is noted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"

namespace hx {

class UdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UdpSender {
 public:
  UdpSender() = default;
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Throws UdpError (message says what failed) when the host cannot be resolved or the send fails.
  void SendBuffer(const std::string& host, uint16_t port, const void* data, std::size_t n);
  // "address:port" of a destination whose refusal of a datagram a later send has met since the last
  // call, if any. Costs no system call.
  std::optional<std::string> TakeRefusal();
  // The local port bound at the first send; 0 before it.
  uint16_t LocalPort() const;

 private:
  void OpenSocket();      // caller holds mutex_
  bool TakeErrorQueue();  // caller holds mutex_; true when a report was queued

  mutable std::mutex mutex_;
  UniqueFd socket_;
  uint16_t local_port_ = 0;
  std::optional<std::string> refusal_;
};

}  // namespace hx
