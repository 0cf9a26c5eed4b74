// The address of one datagram destination, looked up away from the senders' pacing: once at the start,
// then every few seconds on a thread of its own, keeping the last good address in between.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace hx {

// Looks up the IPv4 address of `host`; on failure returns nothing and says why in `error`.
using HostAddressLookup = std::function<std::optional<in_addr>(const std::string& host, std::string& error)>;

// The system resolver (getaddrinfo, IPv4).
std::optional<in_addr> SystemHostAddressLookup(const std::string& host, std::string& error);

// The last good address of each host name, kept beyond the resolvers that found them, so that a page
// to a host an earlier page has reached starts on that address instead of waiting for a lookup.
class KnownAddresses {
 public:
  std::optional<in_addr> Find(const std::string& host) const;
  void Keep(const std::string& host, in_addr address);
  // The program's own, kept for the program's life.
  static std::shared_ptr<KnownAddresses> Program();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, in_addr> addresses_;
};

struct ResolverOptions {
  HostAddressLookup lookup;                        // unset: the system resolver
  std::chrono::milliseconds refresh{5000};         // after a lookup that found the host
  std::chrono::milliseconds retry{1000};           // after a failed one, and the least gap between two lookups
  std::function<void(const std::string&)> log;     // unset: silent
  std::shared_ptr<KnownAddresses> known;           // unset: KnownAddresses::Program()
  // A first address that takes longer than this to find is logged, with how long it took.
  std::chrono::milliseconds slow_first{1000};
};

class DestinationResolver {
 public:
  // A dotted address is taken as it is and never looked up; a name is looked up at once, on the
  // resolver's own thread, and meanwhile its last good address (`known`) serves, if it has one.
  // Throws (std::system_error) when that thread cannot be created.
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
