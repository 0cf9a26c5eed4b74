// The program's log helpers: start of logging, the system and settings banners, and WriteLog, the one
// call through which every subsystem writes a dated line.
#pragma once

#include <string>

namespace hx {

// Adds one dated line "yyyy-mm-dd hh:mm:ss <text>" to the log when logging is enabled. Any thread;
// never blocks on file I/O; does nothing once the log object is gone.
void WriteLog(const std::string& text);

}  // namespace hx
