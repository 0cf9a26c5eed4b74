// Everything the log parser reads from outside: the clock, the tick count, the program's own facts and
// the system figures. Bundled so that tests can hand the parser fixed values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace hx {

struct TLocalDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The moment a text was handed to the log, as its time tags show it: the line tells when it was
// logged, not when the log got round to it.
struct TLoggedAt {
  TLocalDateTime now;
  uint32_t tickCount = 0;
};

struct TProgramFacts {
  std::string exePath;              // full path of the executable
  std::vector<std::string> params;  // command-line parameters, without the program's own path
  std::array<int32_t, 4> fileVersion{0, 0, 0, 0};
};

struct TLogSources {
  std::function<TLocalDateTime()> now;
  std::function<uint32_t()> tickCount;  // milliseconds since the system started, wrapping
  std::function<TProgramFacts()> programFacts;
  std::function<TSystemInfoFigures()> systemInfo;
  std::function<TOsVersionFigures()> osVersion;
  std::function<TMemoryStatusFigures()> memoryStatus;
  std::function<std::optional<TDiskSpaceFigures>()> diskSpace;
  std::function<THeapFigures()> heap;
};

// The running machine and program: local clock, /proc/self, the platform's system queries.
TLogSources DefaultLogSources();

TLocalDateTime LocalNow();
// The program's file version, compiled in from the project version.
std::array<int32_t, 4> GetFileVersion();
// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ReadExePath();
// Path and parameters of the running process (/proc/self/exe, /proc/self/cmdline).
TProgramFacts ReadProgramFacts();

}  // namespace hx
