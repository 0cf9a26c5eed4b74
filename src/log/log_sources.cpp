// The real sources of the log parser: local clock, monotonic tick count, /proc/self and the system queries.
#include "log/log_sources.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>

namespace hx {

#ifndef HX_VERSION_MAJOR
#error "hx_log needs the project version (HX_VERSION_MAJOR ... HX_VERSION_BUILD) from its CMakeLists"
#endif

// Converts the system clock to local broken-down time; tm counts years from 1900 and months from
// 0, so tm_mon 0 becomes month 1.
TLocalDateTime LocalNow() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return TLocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::array<int32_t, 4> GetFileVersion() {
  return {HX_VERSION_MAJOR, HX_VERSION_MINOR, HX_VERSION_PATCH, HX_VERSION_BUILD};
}

std::string ReadExePath() {
  std::string path(4096, '\0');
  // readlink writes no terminating NUL, so only its returned length n is kept; a failed read (n of
  // -1) gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  return n > 0 ? path.substr(0, static_cast<std::size_t>(n)) : std::string();
}

TProgramFacts ReadProgramFacts() {
  TProgramFacts facts;
  facts.fileVersion = GetFileVersion();
  facts.exePath = ReadExePath();

  // cmdline holds the arguments separated by NULs, the program's own path first, which is skipped:
  // "prog\0-v\0" yields params {"-v"}; the trailing NUL ends the loop, and two NULs in a row keep
  // an empty parameter.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!first) facts.params.emplace_back(all.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return facts;
}

TLogSources DefaultLogSources() {
  TLogSources s;
  s.now = LocalNow;
  // Milliseconds of steady_clock; the cast keeps the low 32 bits, so the count wraps after 2^32
  // ms, about 49.7 days.
  s.tickCount = [] {
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_boot).count());
  };
  s.programFacts = ReadProgramFacts;
  s.systemInfo = QuerySystemInfo;
  s.osVersion = QueryOsVersion;
  s.memoryStatus = QueryMemoryStatus;
  s.diskSpace = QueryDiskSpace;
  s.heap = QueryHeap;
  return s;
}

}  // namespace hx
