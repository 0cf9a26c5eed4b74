// UDP sender: one datagram to a host text and port. Each host is looked up by a resolver of its own,
// never on the send path; the local socket (ephemeral port) is made and bound at the first send and kept
// for the sender's life. A destination that refuses datagrams (ICMP unreachable) is noted, not fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/destination_resolver.h"
#include "platform/unique_fd.h"

namespace hx {

class UdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UdpSender {
 public:
  // `lookup` says how (and how often) the hosts are looked up and where a lookup's failure is logged.
  explicit UdpSender(ResolverOptions lookup = {});
  ~UdpSender();
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // Starts looking `host` up without waiting for the answer. Throws when the lookup cannot start (no
  // thread for it); nothing of that host is kept then.
  void Prepare(const std::string& host);
  // Waits until the first lookup of `host` has answered (or Interrupt); true when an address is known.
  bool AwaitAddress(const std::string& host);
  // Ends every wait for a first answer, now and later. Any thread.
  void Interrupt() noexcept;
  // Sends to the last address found for `host`. A host not prepared is looked up first (waiting for
  // that first answer); a prepared one never waits. False when no address is known for the host, so
  // nothing was sent; throws UdpError (message says what failed) when the send fails.
  bool SendBuffer(const std::string& host, uint16_t port, const void* data, std::size_t n);
  // "address:port" of a destination whose refusal of a datagram a later send has met since the last
  // call, if any. Costs no system call.
  std::optional<std::string> TakeRefusal();
  // The local port bound at the first send; 0 before it.
  uint16_t LocalPort() const;

 private:
  void OpenSocket();      // caller holds mutex_
  bool TakeErrorQueue();  // caller holds mutex_; true when a report was queued
  // The resolver of `host`, made (and started) at its first use; `made` tells whether it was new.
  DestinationResolver& ResolverOf(const std::string& host, bool& made);

  const ResolverOptions lookup_;
  std::mutex hosts_mutex_;
  std::map<std::string, std::unique_ptr<DestinationResolver>> hosts_;  // entries stay for the sender's life
  bool interrupted_ = false;                                            // guarded by hosts_mutex_
  mutable std::mutex mutex_;
  UniqueFd socket_;
  uint16_t local_port_ = 0;
  std::optional<std::string> refusal_;
};

}  // namespace hx
