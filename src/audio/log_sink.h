// Where the audio classes send their log lines: the program log by default; tests may hand in their own.
#pragma once

#include <functional>
#include <string>

#include "log/program_log.h"

namespace hx {

using TLogSink = std::function<void(const std::string&)>;

inline TLogSink ProgramLogSink() {
  return [](const std::string& text) { WriteLog(text); };
}

}  // namespace hx
