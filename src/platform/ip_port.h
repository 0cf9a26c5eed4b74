// Whether a number can be a TCP or UDP port: the settings keep ports as typed, and a number cut to
// 16 bits would name another port.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace hx {

// 0 and anything beyond 16 bits is no port a station connects or sends to.
constexpr bool IsIpPort(int64_t port) { return port >= 1 && port <= 65535; }

// Whether `host` is an IPv6 address as written (not a name). Pages go out as IPv4 datagrams only, so
// a page to such an address could be asked for but never sent.
inline bool IsIpv6Literal(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace hx
