// A bounded wait for a condition that another thread (or the event loop) makes true.
#pragma once

#include <chrono>
#include <functional>

namespace hxtest {

// Polls `condition` until it holds or `timeout` passes; the result says which. In Qt suites the
// wait also handles pending events, so conditions that need the event loop can come true.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

}  // namespace hxtest
