// Linux readings behind the log's report blocks and monitor lines: processor, system version, memory,
// the current directory's drive and the heap, in the fields the report formats expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  uint64_t dwTotalVirtual = 0;  // no Linux source: 0
  uint64_t dwAvailVirtual = 0;  // no Linux source: 0
};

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
