// Whether a number can be a TCP or UDP port: the settings keep ports as typed, and a number cut to
// 16 bits would name another port.
#pragma once

#include <cstdint>

namespace hx {

// 0 and anything beyond 16 bits is no port a station connects or sends to.
constexpr bool IsIpPort(int64_t port) { return port >= 1 && port <= 65535; }

}  // namespace hx
