// Where the session writes its few log lines. The log library sits above the session library, so the
// program hands its line writer in at start-up; until then (and in tests that set none) lines are dropped.
#pragma once

#include <string>

namespace hx {

using SessionLogSink = void (*)(const std::string& text);

// Set before the session thread starts; a null sink drops the lines.
void SetSessionLogSink(SessionLogSink sink) noexcept;
// Writes one line through the sink. Any thread; nothing escapes.
void SessionLog(const std::string& text) noexcept;

}  // namespace hx
