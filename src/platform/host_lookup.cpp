// Host lookup on a self-releasing thread, so that a resolver that hangs never holds the caller.
#include "platform/host_lookup.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/tcp_client.h"
#include "platform/unique_fd.h"

namespace hx {
namespace {

addrinfo StreamHints(int extra_flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = extra_flags;
  return hints;
}

// Shared by the caller and the lookup thread; whichever lets go last frees it. The thread touches nothing
// else, so a caller that stops waiting (the program ending) leaves it nothing to trip over.
struct PendingLookup {
  std::string host, port;
  UniqueFd done = MakeUniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  std::mutex mutex;
  bool finished = false;
  int result = 0;
  AddrInfoList list;
};

}  // namespace

AddrInfoList LookUpHost(const std::string& host, const std::string& port, int wake_fd) {
  const addrinfo numeric_hints = StreamHints(AI_NUMERICHOST);
  addrinfo* raw = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &numeric_hints, &raw) == 0) return AddrInfoList(raw);

  auto lookup = std::make_shared<PendingLookup>();
  if (!lookup->done) throw SocketError(std::string("eventfd: ") + std::strerror(errno));
  lookup->host = host;
  lookup->port = port;
  try {
    // Detached on purpose: the resolver cannot be interrupted, and a thread that outlives our wait only
    // finishes its lookup into the block it co-owns, then releases it.
    std::thread([lookup] {
      const addrinfo hints = StreamHints(0);
      addrinfo* found = nullptr;
      const int rc = getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &found);
      {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->result = rc;
        lookup->list.reset(found);
        lookup->finished = true;
      }
      (void)eventfd_write(lookup->done.get().fd, 1);
    }).detach();
  } catch (const std::system_error& e) {
    throw SocketError(std::string("cannot start the lookup of ") + host + ": " + e.what());
  }

  pollfd fds[2] = {{lookup->done.get().fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    const int rc = poll(fds, wake_fd >= 0 ? 2 : 1, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) throw SocketError(std::string("poll: ") + std::strerror(errno));
    if (wake_fd >= 0 && (fds[1].revents & POLLIN) != 0) throw SocketInterrupted("lookup of " + host + " abandoned");
    std::lock_guard<std::mutex> lock(lookup->mutex);
    if (!lookup->finished) continue;
    if (lookup->result != 0) {
      throw SocketError("cannot resolve " + host + ": " + gai_strerror(lookup->result), gai_strerror(lookup->result));
    }
    return std::move(lookup->list);
  }
}

}  // namespace hx
