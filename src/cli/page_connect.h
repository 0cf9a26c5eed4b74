// The run's one TCP connection to the paging server: the name resolved, then its addresses tried in
// turn until one answers or the time is up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

namespace hx::page {

// The connected socket. Throws PageFailure(kNoServer) at once for a name that does not resolve and for
// a refusal (the resolver's or the system's words in the message), and at `deadline` when nothing has
// answered by then.
UniqueFd ConnectToServer(const std::string& host, uint16_t port, std::chrono::steady_clock::time_point deadline);

}  // namespace hx::page
