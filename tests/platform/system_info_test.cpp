// The memory figures of the report from fixed kernel readings (available memory, load, the address
// space and its limit), and the address-space limit read from the running process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kGiB = 1024 * 1024 * 1024;

const char* const kMeminfo =
    "MemTotal:        8000000 kB\n"
    "MemFree:          500000 kB\n"
    "MemAvailable:    6000000 kB\n"
    "Buffers:          100000 kB\n"
    "Cached:          5000000 kB\n";

hx::TMemorySources Sources() {
  hx::TMemorySources s;
  s.totalRam = 8000000 * kKiB;
  s.freeRam = 500000 * kKiB;
  s.bufferRam = 100000 * kKiB;
  s.totalSwap = 2 * kGiB;
  s.freeSwap = kGiB;
  s.meminfo = kMeminfo;
  s.minimumAddress = 65536;
  s.mappedBytes = 300 * 1024 * kKiB;
  return s;
}

TEST(SystemInfo, AvailableMemoryIsTheKernelsEstimateNotFreePlusBuffers) {
  EXPECT_EQ(hx::MemAvailableOf(kMeminfo), 6000000 * kKiB);
  EXPECT_EQ(hx::MemAvailableOf("MemTotal: 8000000 kB\nMemFree: 500000 kB\n"), std::nullopt);

  hx::TMemoryStatusFigures f = hx::MemoryStatusFrom(Sources());
  EXPECT_EQ(f.dwTotalPhys, 8000000 * kKiB);
  EXPECT_EQ(f.dwAvailPhys, 6000000 * kKiB);
  EXPECT_EQ(f.dwMemoryLoad, 25u);
  EXPECT_EQ(f.dwTotalPageFile, 2 * kGiB);
  EXPECT_EQ(f.dwAvailPageFile, kGiB);

  // A kernel that does not estimate it (before 3.14): free plus buffers, the nearest reading there is.
  hx::TMemorySources old = Sources();
  old.meminfo = "MemTotal: 8000000 kB\nMemFree: 500000 kB\n";
  f = hx::MemoryStatusFrom(old);
  EXPECT_EQ(f.dwAvailPhys, 600000 * kKiB);
  EXPECT_EQ(f.dwMemoryLoad, 92u);
}

TEST(SystemInfo, VirtualMemoryIsTheUserAddressSpaceCappedByTheLimit) {
  const uint64_t top = hx::UserAddressSpaceTop();
#if defined(__x86_64__)
  EXPECT_EQ(top, 0x7FFFFFFFEFFFu);
#endif
  struct Row {
    std::optional<uint64_t> limit;
    uint64_t mapped;
    uint64_t total;
    uint64_t available;
  };
  const uint64_t whole = top - 65536 + 1;
  const std::vector<Row> rows = {
      {std::nullopt, 300 * 1024 * kKiB, whole, whole - 300 * 1024 * kKiB},  // unlimited: the whole space
      {4 * kGiB, kGiB, 4 * kGiB, 3 * kGiB},                                 // a limit below it
      {kGiB, 2 * kGiB, kGiB, 0},                                            // more mapped than allowed
  };
  for (const Row& row : rows) {
    hx::TMemorySources s = Sources();
    s.addressSpaceLimit = row.limit;
    s.mappedBytes = row.mapped;
    const hx::TMemoryStatusFigures f = hx::MemoryStatusFrom(s);
    EXPECT_EQ(f.dwTotalVirtual, row.total);
    EXPECT_EQ(f.dwAvailVirtual, row.available);
  }
  EXPECT_EQ(hx::QuerySystemInfo().lpMaximumApplicationAddress, top);
}

// The limit comes from the running process: set in a child, it is what the memory status reports. The
// limit leaves room above what the process has mapped already (sanitizers reserve terabytes).
TEST(SystemInfo, AddressSpaceLimitOfTheProcessIsRead) {
  const hx::TMemoryStatusFigures unlimited = hx::QueryMemoryStatus();
  ASSERT_GT(unlimited.dwTotalVirtual, unlimited.dwAvailVirtual);
  const uint64_t mapped = unlimited.dwTotalVirtual - unlimited.dwAvailVirtual;
  const uint64_t limit = mapped + 64 * kGiB;
  const uint64_t expected = std::min(limit, unlimited.dwTotalVirtual);
  rlimit hard{};
  if (getrlimit(RLIMIT_AS, &hard) == 0 && hard.rlim_max != RLIM_INFINITY && hard.rlim_max < limit) {
    GTEST_SKIP() << "the hard address-space limit leaves no room for the test's limit";
  }
  EXPECT_EXIT(
      {
        rlimit rl{};
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = limit;
        if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(2);
        std::_Exit(hx::QueryMemoryStatus().dwTotalVirtual == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_GT(unlimited.dwAvailPhys, 0u);
}

}  // namespace
