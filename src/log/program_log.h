// The program's log helpers: start of logging, the system and settings banners, and WriteLog, the one
// call through which every subsystem writes a dated line.
#pragma once

#include <string>

namespace hx {

class THxLog;

// Adds one dated line "yyyy-mm-dd hh:mm:ss <text>" to the log when logging is enabled. Any thread;
// never blocks on file I/O; does nothing once the log object is gone.
void WriteLog(const std::string& text);
// The same operation under its second name.
void WriteLogMsg(const std::string& text);

// Creates AppDir + "logs", names the first file after the current time, sets the limits (a new file
// at 250000 bytes, five files kept) and starts logging. Failures are not reported: the run goes on
// without a log.
void InitLogging();
// The processor, system version and memory blocks, as three messages.
void LogSystemInfo();
// The five undated settings lines, showing the settings as they are now.
void LogSettingsBanner();

// The program's one log object. It exists before main runs and lives until static destruction; the
// functions above stop reaching it from the moment its destruction begins.
THxLog& TheHxLog();
// Writes out and closes the program log now, as its destruction at the program's end would; the
// helpers above do nothing afterwards. For an end that skips static destruction.
void FinishProgramLog() noexcept;

// The same operations on a given log object (tests use logs of their own).
void WriteLog(THxLog& log, const std::string& text);
void InitLogging(THxLog& log);
void LogSystemInfo(THxLog& log);
void LogSettingsBanner(THxLog& log);

}  // namespace hx
