// Resolving a host name in a way the caller can abandon: a name that needs the resolver is looked up on a
// thread of its own, and the caller's wait also ends when its wake descriptor becomes readable.
#pragma once

#include <netdb.h>

#include <memory>
#include <string>

namespace hx {

struct AddrInfoFree {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The stream addresses of `host`:`port`. A numeric address is converted at once; a name waits for the
// resolver or for `wake_fd` (-1: none). Throws SocketError when the name cannot be resolved and
// SocketInterrupted when the wake descriptor ended the wait.
AddrInfoList LookUpHost(const std::string& host, const std::string& port, int wake_fd);

}  // namespace hx
