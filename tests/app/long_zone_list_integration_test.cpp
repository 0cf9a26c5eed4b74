// The real program given a zone list of four million entries (as long as one frame allows): it keeps
// the first 100000, says so in its log, and does not hold on to the memory the reply took to read.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/support/station_process.h"
#include "paging_server.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEntries = 4194000;  // "<Z/>" each: just inside the largest frame

std::optional<long> ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

TEST(LongZoneList, KeepsTheBoundAndGivesTheReadingsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory hides what the program holds";
#endif
  ServerConfig config;
  config.replies_enabled = false;  // the station's two start-up requests are answered below
  PagingServer server(std::move(config));
  TempDir lock_dir;
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("127.0.0.1", server.TcpPort(), server.UdpPort());
  auto station = account.Start({"startup"});
  // Each reply goes out once its request has come: one queued before its request would be dropped as late.
  ASSERT_TRUE(server.WaitForRequests(1, 30s)) << station->Output();
  server.SendFrame(
      "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETPAGINGCONFIGSETTINGS\"/><S A=\"\" B=\"\" C=\"0\"/></HXAPPSERVER>");
  std::string list = "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"LISTZONES\"/><N>" + std::to_string(kEntries) + "</N>";
  list.reserve(list.size() + 4 * kEntries + 20);
  for (std::size_t i = 0; i < kEntries; ++i) list += "<Z/>";
  list += "</HXAPPSERVER>";
  ASSERT_TRUE(server.WaitForRequests(2, 30s)) << station->Output();
  server.SendFrame(list);
  list.clear();

  ASSERT_TRUE(account.LogReaches("Zone list too long: 4094000 zones dropped after the first 100000", 60s))
      << account.LogText();
  // Reading the whole reply takes several hundred MB for a moment; 100000 empty zones need a few tens.
  // The log line comes just before the list is shown, so the memory is looked at until it has gone.
  constexpr long kHeldLimitKiB = 300L * 1024;
  std::optional<long> kib;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    kib = ResidentKiB(station->Pid());
    if (!kib || *kib < kHeldLimitKiB) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(kib.has_value());
  EXPECT_LT(*kib, kHeldLimitKiB) << "resident KiB after the list was read";
  EXPECT_EQ(StopStation(*station), 0) << station->Output();
}

}  // namespace
}  // namespace hxtest
