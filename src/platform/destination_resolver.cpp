// Destination lookup on a detached thread that shares only a small block with its resolver, so that a
// resolver that hangs never holds a sender, neither while it paces nor while it ends.
#include "platform/destination_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host_lookup.h"
#include "platform/no_destructor.h"
#include "platform/system_error_text.h"

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<in_addr> Lookup(const std::string& host, int flags, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  const AddrInfoList owner(found);
  if (rc != 0 || found == nullptr) {
    error = rc == EAI_SYSTEM ? SystemErrorText(errno) : gai_strerror(rc);
    return std::nullopt;
  }
  sockaddr_in addr{};
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  return addr.sin_addr;
}

std::string AddressText(in_addr address) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

std::optional<in_addr> SystemHostAddressLookup(const std::string& host, std::string& error) {
  return Lookup(host, 0, error);
}

std::optional<in_addr> KnownAddresses::Find(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = addresses_.find(host);
  if (found == addresses_.end()) return std::nullopt;
  return found->second;
}

void KnownAddresses::Keep(const std::string& host, in_addr address) {
  std::lock_guard<std::mutex> lock(mutex_);
  addresses_[host] = address;
}

std::shared_ptr<KnownAddresses> KnownAddresses::Program() {
  // Each resolver holds its own reference, so a resolver thread that outlives main's return still has
  // the book to write into; and the program's own reference is never destroyed, so a sender that was
  // let go can still make its resolver while the process ends.
  static NoDestructor<const std::shared_ptr<KnownAddresses>> book(std::make_shared<KnownAddresses>());
  return *book;
}

// Shared by the resolver and its thread; whichever lets go last frees it.
struct DestinationResolver::State {
  std::string host;
  ResolverOptions options;
  Clock::time_point made = Clock::now();
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::optional<in_addr> address;
  bool answered = false;
  bool failing = false;  // the last lookup failed and that has been logged
  bool soon = false;
  bool interrupted = false;
  bool stopped = false;

  // Caller holds `mutex`, so a resolver that is being destroyed waits for this line, never for a lookup.
  void Log(const std::string& text) const {
    if (!options.log) return;
    try {
      options.log(text);
    } catch (...) {
    }
  }
};

DestinationResolver::DestinationResolver(std::string host, ResolverOptions options)
    : state_(std::make_shared<State>()) {
  state_->host = std::move(host);
  state_->options = std::move(options);
  if (!state_->options.lookup) state_->options.lookup = SystemHostAddressLookup;
  if (!state_->options.known) state_->options.known = KnownAddresses::Program();
  std::string ignored;
  // A dotted address needs no resolver: converted here, it stays for the resolver's life.
  if (const auto numeric = Lookup(state_->host, AI_NUMERICHOST, ignored)) {
    state_->address = numeric;
    state_->answered = true;
    return;
  }
  // An address an earlier page found serves at once; the lookup below refreshes it off the schedule.
  if (const auto known = state_->options.known->Find(state_->host)) {
    state_->address = known;
    state_->answered = true;
  }
  // Detached on purpose: a lookup cannot be interrupted; the thread owns its share of the state. When
  // it cannot be created the constructor throws and the state goes with it.
  try {
    std::thread(Run, state_).detach();
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "cannot start the lookup of " + state_->host);
  }
}

DestinationResolver::~DestinationResolver() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopped = true;
    state_->interrupted = true;
  }
  state_->changed.notify_all();
}

std::optional<in_addr> DestinationResolver::Current() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->address;
}

bool DestinationResolver::AwaitFirstAnswer() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->answered || state_->interrupted; });
  return state_->address.has_value();
}

void DestinationResolver::Interrupt() noexcept {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->interrupted = true;
  }
  state_->changed.notify_all();
}

void DestinationResolver::RefreshSoon() noexcept {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->soon = true;
  }
  state_->changed.notify_all();
}

void DestinationResolver::Run(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->stopped) {
    const Clock::time_point started = Clock::now();
    state->soon = false;
    lock.unlock();
    std::string error;
    std::optional<in_addr> found;
    try {
      found = state->options.lookup(state->host, error);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "lookup failed";
    }
    lock.lock();
    if (state->stopped) return;
    // One line when the name stops resolving and one when it resolves again; a datagram that finds
    // no address meanwhile says nothing, or the log would fill at the packet rate.
    if (found) {
      if (state->failing) {
        state->Log("Host \"" + state->host + "\" resolves again: " + AddressText(*found));
      } else if (!state->address && Clock::now() - state->made > state->options.slow_first) {
        // The page has been waiting for this address (a file page sends nothing, a live page drops its
        // packets); only a host no earlier page reached can make it wait.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state->made);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(waited.count()) / 1000.0);
        state->Log("Waited " + std::string(seconds) + " s for the address of host \"" + state->host + "\"");
      }
      state->failing = false;
      state->address = found;
      state->options.known->Keep(state->host, *found);
    } else if (!state->failing) {
      state->failing = true;
      state->Log("Cannot resolve host \"" + state->host + "\": " + (error.empty() ? "unknown error" : error));
    }
    state->answered = true;
    state->changed.notify_all();

    const Clock::time_point next = started + (found ? state->options.refresh : state->options.retry);
    const Clock::time_point earliest = started + state->options.retry;
    for (;;) {
      const Clock::time_point due = state->soon ? std::min(next, earliest) : next;
      if (state->stopped || Clock::now() >= due) break;
      state->changed.wait_until(lock, due);
    }
  }
}

}  // namespace hx
