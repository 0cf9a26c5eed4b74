// Linux readings behind the log's report blocks and monitor lines: processor, system version, memory,
// the current directory's drive and the heap, in the fields the report formats expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

// Architecture codes as the report's name table knows them.
inline constexpr uint16_t kArchitectureIntel = 0;
inline constexpr uint16_t kArchitectureUnknown = 0xFFFF;
// Platform identifier of a system outside the three historical families (0, 1, 2) the report names.
inline constexpr uint32_t kPlatformIdUnix = 4;

struct TSystemInfoFigures {
  uint16_t wProcessorArchitecture = 0;
  uint32_t dwOemId = 0;
  uint32_t dwPageSize = 0;
  uint64_t lpMinimumApplicationAddress = 0;
  uint64_t lpMaximumApplicationAddress = 0;
  uint32_t dwActiveProcessorMask = 0;
  uint32_t dwNumberOfProcessors = 0;
  uint32_t dwProcessorType = 0;
  uint32_t dwAllocationGranularity = 0;
  uint16_t wProcessorLevel = 0;
  uint16_t wProcessorRevision = 0;
  std::string speedMHz;          // whole megahertz as text; empty when the system does not say
  std::string vendorIdentifier;  // such as "GenuineIntel"; empty when the system does not say
};

struct TOsVersionFigures {
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  std::string szCSDVersion;  // the kernel's build description
  std::string systemName;    // "Linux"; names the system when the platform id is none of the historical ones
  std::string productSuite;  // the distribution's name; empty when unknown
};

// Byte counts are 64-bit: a 32-bit field would saturate (or wrap) on any current machine.
struct TMemoryStatusFigures {
  uint32_t dwMemoryLoad = 0;  // percent of physical memory in use
  uint64_t dwTotalPhys = 0;
  uint64_t dwAvailPhys = 0;
  uint64_t dwTotalPageFile = 0;  // swap
  uint64_t dwAvailPageFile = 0;
  uint64_t dwTotalVirtual = 0;  // user address space the process may use
  uint64_t dwAvailVirtual = 0;  // of that, not mapped yet
};

// The kernel's readings behind the memory status, gathered so that the figures can be made from fixed
// ones in tests.
struct TMemorySources {
  uint64_t totalRam = 0;  // sysinfo, bytes
  uint64_t freeRam = 0;
  uint64_t bufferRam = 0;
  uint64_t totalSwap = 0;
  uint64_t freeSwap = 0;
  std::string meminfo;                         // the text of /proc/meminfo
  std::optional<uint64_t> addressSpaceLimit;   // RLIMIT_AS (soft); none when unlimited
  uint64_t minimumAddress = 0;                 // /proc/sys/vm/mmap_min_addr
  uint64_t mappedBytes = 0;                    // VmSize of /proc/self/status
};

// The highest address a mapping of this process can reach on this architecture.
uint64_t UserAddressSpaceTop();
// "MemAvailable" of /proc/meminfo in bytes; none when the kernel does not report it (before 3.14).
std::optional<uint64_t> MemAvailableOf(std::string_view meminfo);
TMemoryStatusFigures MemoryStatusFrom(const TMemorySources& s);

struct TDiskSpaceFigures {
  int64_t freeToCaller = 0;
  int64_t totalBytes = 0;
  int64_t totalFree = 0;
};

struct THeapFigures {
  int64_t blocks = 0;  // glibc does not count allocated blocks: 0
  int64_t bytes = 0;   // bytes in use from the allocator
};

// None of these throws; a reading that fails leaves its fields zero or empty.
TSystemInfoFigures QuerySystemInfo();
TOsVersionFigures QueryOsVersion();
TMemoryStatusFigures QueryMemoryStatus();
// The drive of the current directory; nullopt when the query fails.
std::optional<TDiskSpaceFigures> QueryDiskSpace();
THeapFigures QueryHeap();

}  // namespace hx
