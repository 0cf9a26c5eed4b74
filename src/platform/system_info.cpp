// Linux sources of the report figures: uname, /proc/cpuinfo, sysinfo, /proc/meminfo, the address-space
// limit, statvfs and mallinfo2.
#include "platform/system_info.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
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

std::string ReadText(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value in kB of "key:" in a /proc status-style text, in bytes.
std::optional<uint64_t> KilobytesOf(std::string_view text, std::string_view key) {
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') continue;
    char* end = nullptr;
    const unsigned long long kb = std::strtoull(line.c_str() + key.size() + 1, &end, 10);
    if (end == line.c_str() + key.size() + 1) return std::nullopt;
    return static_cast<uint64_t>(kb) * 1024;
  }
  return std::nullopt;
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
    f.lpMaximumApplicationAddress = UserAddressSpaceTop();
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

uint64_t UserAddressSpaceTop() {
  // The kernel's user/kernel split, fixed per architecture (the default 4-level page tables on x86-64;
  // a 48-bit space on arm64; the 3 GiB split of 32-bit systems). A mapping ends below it: the last
  // page below 2^47 is kept free on x86-64.
#if defined(__x86_64__)
  return 0x7FFFFFFFEFFFull;
#elif defined(__aarch64__)
  return 0xFFFFFFFFFFFFull;
#elif UINTPTR_MAX == 0xFFFFFFFFu
  return 0xBFFFFFFFull;
#else
  return 0x7FFFFFFFFFFFull;
#endif
}

std::optional<uint64_t> MemAvailableOf(std::string_view meminfo) { return KilobytesOf(meminfo, "MemAvailable"); }

TMemoryStatusFigures MemoryStatusFrom(const TMemorySources& s) {
  TMemoryStatusFigures f;
  f.dwTotalPhys = s.totalRam;
  // What can be had without swapping, caches and reclaimable memory included. Kernels older than 3.14
  // do not say; free plus buffers is then the nearest reading (it reads low).
  f.dwAvailPhys = MemAvailableOf(s.meminfo).value_or(s.freeRam + s.bufferRam);
  if (f.dwAvailPhys > f.dwTotalPhys) f.dwAvailPhys = f.dwTotalPhys;
  f.dwTotalPageFile = s.totalSwap;
  f.dwAvailPageFile = s.freeSwap;
  if (f.dwTotalPhys > 0) {
    f.dwMemoryLoad = static_cast<uint32_t>((f.dwTotalPhys - f.dwAvailPhys) * 100 / f.dwTotalPhys);
  }
  // The user address space from the lowest address a mapping may take to the architecture's top; an
  // address-space limit caps how much of it the process may use (it does not move the top).
  const uint64_t top = UserAddressSpaceTop();
  f.dwTotalVirtual = top >= s.minimumAddress ? top - s.minimumAddress + 1 : 0;
  if (s.addressSpaceLimit && *s.addressSpaceLimit < f.dwTotalVirtual) f.dwTotalVirtual = *s.addressSpaceLimit;
  f.dwAvailVirtual = f.dwTotalVirtual > s.mappedBytes ? f.dwTotalVirtual - s.mappedBytes : 0;
  return f;
}

TMemoryStatusFigures QueryMemoryStatus() {
  TMemorySources s;
  try {
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
      const uint64_t unit = si.mem_unit == 0 ? 1 : si.mem_unit;
      s.totalRam = static_cast<uint64_t>(si.totalram) * unit;
      s.freeRam = static_cast<uint64_t>(si.freeram) * unit;
      s.bufferRam = static_cast<uint64_t>(si.bufferram) * unit;
      s.totalSwap = static_cast<uint64_t>(si.totalswap) * unit;
      s.freeSwap = static_cast<uint64_t>(si.freeswap) * unit;
    }
    s.meminfo = ReadText("/proc/meminfo");
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) s.addressSpaceLimit = limit.rlim_cur;
    s.minimumAddress = ReadUnsigned("/proc/sys/vm/mmap_min_addr");
    s.mappedBytes = KilobytesOf(ReadText("/proc/self/status"), "VmSize").value_or(0);
  } catch (...) {
    // Out of memory while reading: the figures read so far.
  }
  return MemoryStatusFrom(s);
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
