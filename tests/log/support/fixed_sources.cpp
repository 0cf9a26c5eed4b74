// Fixed log sources for the log tests.
#include "fixed_sources.h"

namespace hxtest {

// The figures behind the exact CPU block: the revision holds model 158 in its high byte and
// stepping 10 in its low byte.
hx::TSystemInfoFigures FixedCpu() {
  hx::TSystemInfoFigures f;
  f.wProcessorArchitecture = 0;
  f.dwOemId = 0;
  f.dwPageSize = 4096;
  f.lpMinimumApplicationAddress = 0x10000;
  f.lpMaximumApplicationAddress = 0x7FFEFFFF;
  f.dwActiveProcessorMask = 15;
  f.dwNumberOfProcessors = 4;
  f.dwProcessorType = 586;
  f.dwAllocationGranularity = 65536;
  f.wProcessorLevel = 6;
  f.wProcessorRevision = (158 << 8) | 10;
  f.speedMHz = "2808";
  f.vendorIdentifier = "GenuineIntel";
  return f;
}

// The build number carries an extra 0x10000, so a block that shows 18 proves that the high bits
// are dropped.
hx::TOsVersionFigures FixedOs() {
  hx::TOsVersionFigures f;
  f.dwMajorVersion = 6;
  f.dwMinorVersion = 1;
  f.dwBuildNumber = 0x10000 + 18;  // only the low 16 bits are printed
  f.dwPlatformId = hx::kPlatformIdUnix;
  f.szCSDVersion = "#1 SMP Debian";
  f.systemName = "Linux";
  f.productSuite = "Debian GNU/Linux 12 (bookworm)";
  return f;
}

// Three sizes sit exactly on half a MB to test rounding ties, and 1048575 sits one byte under 1
// MB.
hx::TMemoryStatusFigures FixedMemory() {
  hx::TMemoryStatusFigures f;
  f.dwMemoryLoad = 37;
  f.dwTotalPhys = 1572864;      // exactly 1.5 MB
  f.dwAvailPhys = 2621440;      // exactly 2.5 MB
  f.dwTotalPageFile = 3670016;  // exactly 3.5 MB
  f.dwAvailPageFile = 1048575;
  f.dwTotalVirtual = 0;
  f.dwAvailVirtual = 0;
  return f;
}

// Each source returns a constant. The drive gives 1000 available to the caller, 4000 in total and
// 1500 free in total. The heap gives 12 blocks and 3456 bytes. Ticks are 123456.
hx::TLogSources FixedLogSources() {
  hx::TLogSources s;
  s.now = [] { return hx::TLocalDateTime{2024, 3, 5, 14, 7, 9}; };
  s.tickCount = [] { return 123456u; };
  s.programFacts = [] {
    hx::TProgramFacts p;
    p.exePath = "/opt/hx/halvorix-paging";
    p.fileVersion = {1, 2, 0, 0};
    return p;
  };
  s.systemInfo = FixedCpu;
  s.osVersion = FixedOs;
  s.memoryStatus = FixedMemory;
  s.diskSpace = [] { return std::optional<hx::TDiskSpaceFigures>(hx::TDiskSpaceFigures{1000, 4000, 1500}); };
  s.heap = [] { return hx::THeapFigures{12, 3456}; };
  return s;
}

}  // namespace hxtest
