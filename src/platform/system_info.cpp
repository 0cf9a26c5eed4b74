// Linux sources of the report figures: uname, /proc/cpuinfo, sysinfo, statvfs and mallinfo2.
#include "platform/system_info.h"

#include <malloc.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace hx {
namespace {

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\"");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\"");
  return std::string(s.substr(first, last - first + 1));
}

// The value of "key" (before the first ':' or '=') in the first block of a key/value file.
std::string FirstValue(const char* path, std::string_view key, char separator) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() && separator == ':') break;  // /proc/cpuinfo: end of the first processor
    const auto sep = line.find(separator);
    if (sep == std::string::npos) continue;
    if (Trim(std::string_view(line).substr(0, sep)) == key) return Trim(std::string_view(line).substr(sep + 1));
  }
  return {};
}

long ToNumber(const std::string& text, long fallback = 0) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : v;
}

// The machine name of uname mapped to the architecture codes of the report. x86_64 reads as the x86
// family, as the station has always reported it, so that the family, model and stepping still show.
uint16_t ArchitectureOf(std::string_view machine) {
  auto starts = [&](std::string_view p) { return machine.substr(0, p.size()) == p; };
  if (machine == "x86_64" || (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")) {
    return kArchitectureIntel;
  }
  if (starts("mips")) return 1;
  if (starts("alpha")) return 2;
  if (starts("ppc") || starts("powerpc")) return 3;
  if (starts("sh")) return 4;
  if (machine == "aarch64") return 12;  // ARM64: outside the report's table
  if (starts("arm")) return 5;
  if (machine == "ia64") return 6;
  return kArchitectureUnknown;
}

uint64_t ReadUnsigned(const char* path) {
  std::ifstream in(path);
  uint64_t v = 0;
  in >> v;
  return in ? v : 0;
}

}  // namespace

TSystemInfoFigures QuerySystemInfo() {
  TSystemInfoFigures f;
  try {
    utsname u{};
    if (uname(&u) == 0) f.wProcessorArchitecture = ArchitectureOf(u.machine);
    f.dwOemId = f.wProcessorArchitecture;  // the old union of architecture and a reserved zero word
    const long page = sysconf(_SC_PAGESIZE);
    f.dwPageSize = page > 0 ? static_cast<uint32_t>(page) : 0;
    f.dwAllocationGranularity = f.dwPageSize;  // mmap places mappings on page boundaries
    f.lpMinimumApplicationAddress = ReadUnsigned("/proc/sys/vm/mmap_min_addr");
    // The top of the user address space is not published; it stays 0.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) f.dwActiveProcessorMask |= (1u << cpu);
      }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    f.dwNumberOfProcessors = online > 0 ? static_cast<uint32_t>(online) : 0;

    f.vendorIdentifier = FirstValue("/proc/cpuinfo", "vendor_id", ':');
    const std::string mhz = FirstValue("/proc/cpuinfo", "cpu MHz", ':');
    if (!mhz.empty()) {
      const double v = std::strtod(mhz.c_str(), nullptr);
      if (v > 0) f.speedMHz = std::to_string(std::lround(v));
    }
    if (f.wProcessorArchitecture == kArchitectureIntel) {
      const long family = ToNumber(FirstValue("/proc/cpuinfo", "cpu family", ':'));
      const long model = ToNumber(FirstValue("/proc/cpuinfo", "model", ':'));
      const long stepping = ToNumber(FirstValue("/proc/cpuinfo", "stepping", ':'));
      f.wProcessorLevel = static_cast<uint16_t>(family);
      f.wProcessorRevision = static_cast<uint16_t>(((model & 0xFF) << 8) | (stepping & 0xFF));
      f.dwProcessorType = family >= 5 ? 586 : family == 4 ? 486 : family == 3 ? 386 : 0;
    }
  } catch (...) {
  }
  return f;
}

TOsVersionFigures QueryOsVersion() {
  TOsVersionFigures f;
  try {
    f.dwPlatformId = kPlatformIdUnix;
    utsname u{};
    if (uname(&u) == 0) {
      f.systemName = u.sysname;
      f.szCSDVersion = std::string(u.version).substr(0, 128);
      // "6.1.0-18-amd64": major, minor and the third number as the build.
      const char* p = u.release;
      char* end = nullptr;
      uint32_t parts[3] = {0, 0, 0};
      for (uint32_t& part : parts) {
        part = static_cast<uint32_t>(std::strtoul(p, &end, 10));
        if (end == p || *end != '.') break;
        p = end + 1;
      }
      f.dwMajorVersion = parts[0];
      f.dwMinorVersion = parts[1];
      f.dwBuildNumber = parts[2];
    }
    f.productSuite = FirstValue("/etc/os-release", "PRETTY_NAME", '=');
  } catch (...) {
  }
  return f;
}

TMemoryStatusFigures QueryMemoryStatus() {
  TMemoryStatusFigures f;
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return f;
  const uint64_t unit = si.mem_unit == 0 ? 1 : si.mem_unit;
  f.dwTotalPhys = static_cast<uint64_t>(si.totalram) * unit;
  f.dwAvailPhys = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
  if (f.dwAvailPhys > f.dwTotalPhys) f.dwAvailPhys = f.dwTotalPhys;
  f.dwTotalPageFile = static_cast<uint64_t>(si.totalswap) * unit;
  f.dwAvailPageFile = static_cast<uint64_t>(si.freeswap) * unit;
  if (f.dwTotalPhys > 0) {
    f.dwMemoryLoad = static_cast<uint32_t>((f.dwTotalPhys - f.dwAvailPhys) * 100 / f.dwTotalPhys);
  }
  return f;
}

std::optional<TDiskSpaceFigures> QueryDiskSpace() {
  struct statvfs sv {};
  if (statvfs(".", &sv) != 0) return std::nullopt;
  const auto unit = static_cast<int64_t>(sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize);
  TDiskSpaceFigures f;
  f.freeToCaller = static_cast<int64_t>(sv.f_bavail) * unit;
  f.totalBytes = static_cast<int64_t>(sv.f_blocks) * unit;
  f.totalFree = static_cast<int64_t>(sv.f_bfree) * unit;
  return f;
}

THeapFigures QueryHeap() {
  const struct mallinfo2 mi = mallinfo2();
  THeapFigures f;
  f.bytes = static_cast<int64_t>(mi.uordblks + mi.hblkhd);
  return f;
}

}  // namespace hx
