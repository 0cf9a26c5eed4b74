// The address of one datagram destination, looked up away from the senders' pacing: once at the start,
// then every few seconds on a thread of its own, keeping the last good address in between.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace hx {

// Looks up the IPv4 address of `host`; on failure returns nothing and says why in `error`.
using HostAddressLookup = std::function<std::optional<in_addr>(const std::string& host, std::string& error)>;

// The system resolver (getaddrinfo, IPv4).
std::optional<in_addr> SystemHostAddressLookup(const std::string& host, std::string& error);

struct ResolverOptions {
  HostAddressLookup lookup;                        // unset: the system resolver
  std::chrono::milliseconds refresh{5000};         // after a lookup that found the host
  std::chrono::milliseconds retry{1000};           // after a failed one, and the least gap between two lookups
  std::function<void(const std::string&)> log;     // unset: silent
};

class DestinationResolver {
 public:
  // A dotted address is taken as it is and never looked up; a name is looked up at once, on the
  // resolver's own thread.
  DestinationResolver(std::string host, ResolverOptions options);
  // Never waits for a lookup in progress: the resolver's thread finishes it alone and then ends.
  ~DestinationResolver();
  DestinationResolver(const DestinationResolver&) = delete;
  DestinationResolver& operator=(const DestinationResolver&) = delete;

  // The last address found; nothing while no lookup has found one yet. Never blocks on a lookup.
  std::optional<in_addr> Current() const;
  // Waits until the first lookup has answered or Interrupt was called; true when an address is known.
  bool AwaitFirstAnswer();
  // Ends every AwaitFirstAnswer, now and later, at once. Any thread.
  void Interrupt() noexcept;
  // A send to the address failed: look again soon (but not sooner than `retry` after the last lookup).
  void RefreshSoon() noexcept;

 private:
  struct State;
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace hx
