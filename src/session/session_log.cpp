// The session's log sink: a plain function pointer, so it is valid from before main to after static
// destruction.
#include "session/session_log.h"

#include <atomic>

namespace hx {
namespace {

std::atomic<SessionLogSink> g_sink{nullptr};

}  // namespace

void SetSessionLogSink(SessionLogSink sink) noexcept { g_sink.store(sink); }

void SessionLog(const std::string& text) noexcept {
  const SessionLogSink sink = g_sink.load();
  if (sink == nullptr) return;
  try {
    sink(text);
  } catch (...) {
  }
}

}  // namespace hx
