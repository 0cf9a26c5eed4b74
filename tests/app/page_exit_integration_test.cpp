// Ending the real program while a real-time page runs: the page is started by pressing "Broadcast
// Audio" through the accessibility bus (as a screen reader would) on an X server, the recording device
// is an ALSA device that plays a tone file, and the program is ended as a desktop logout ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/support/station_process.h"
#include "app/support/x_server.h"
#include "paging_server.h"
#include "support/accessibility_bus.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

bool AccessibilityToolsInstalled() { return XvfbInstalled() && AccessibilityBusInstalled(); }

// Sets an environment variable of this process (and so of the children it starts) for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string Tone(int rate, double seconds, double frequency) {
  std::string raw;
  const auto n = static_cast<std::size_t>(rate * seconds);
  raw.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    raw.push_back(static_cast<char>(v & 0xFF));
    raw.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return raw;
}

TEST(PageExitTest, LogoutDuringARealTimePageEndsThePageAndTheProgramWithACompleteLog) {
  if (!AccessibilityToolsInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir dir;
  ServerConfig config;
  config.zones = {{"1", "Lobby"}, {"2", "Yard"}};
  config.notifications_enabled = false;
  config.page_format = "MP3";  // the encoder takes the capture as it comes: no ring to overflow
  config.page_rtp = false;
  PagingServer server(config);
  TempDir lock_dir;
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("127.0.0.1", server.TcpPort(), server.UdpPort());
  WriteFileBytes(account.IniPath(), ReadFileBytes(account.IniPath()) + "selectedzones=Lobby,Yard\r\n");

  // The default recording device plays a tone file (ALSA's file plugin delivers it as fast as it is read).
  WriteFileBytes(dir.path() / "tone.raw", Tone(44100, 30, 440));
  WriteFileBytes(dir.path() / "asound.conf", "pcm.filecap { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
                                                 (dir.path() / "tone.raw").string() +
                                                 "\" format \"raw\" }\npcm.!default \"filecap\"\n");
  const ScopedEnv alsa("ALSA_CONFIG_PATH", (dir.path() / "asound.conf").string());
  const ScopedEnv accessible("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

  XServer x;
  // The station is started with its session bus at "no-bus" beside its program folder: a bus of the
  // test's own listens there, with the accessibility bus launched on it.
  const AccessibilityBus bus(account.ProgramFolder().parent_path() / "no-bus", x.Display());
  const std::map<std::string, std::optional<std::string>> on_bus = bus.Env();

  server.ClearRequests();
  auto station = account.Start({}, x.Display());
  ASSERT_TRUE(server.WaitForRequests(2, 30s)) << station->Output();  // configuration and zones: the loop runs
  const RunResult press =
      RunProgram({kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / "press_button.py").string(),
                  "Broadcast Audio"},
                 on_bus, (dir.path() / "press.out").string(), 40s);
  ASSERT_EQ(press.status, 0) << press.output << station->Output();
  ASSERT_TRUE(server.WaitForDatagrams(20, 10s)) << "the page's audio never came";
  ASSERT_TRUE(account.LogReaches("Sending realtime audio"));

  const auto asked = std::chrono::steady_clock::now();
  const std::optional<int> status = StopStation(*station, 20s);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << station->Output();
  EXPECT_LT(took, 10s) << "the program's end waits a bounded time for the page";
  EXPECT_EQ(std::string::npos, station->Output().find("Sanitizer")) << station->Output();

  // The page ended with the program: nothing more arrives.
  const std::size_t at_end = server.Datagrams().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(at_end, server.Datagrams().size());

  // Every line the run wrote is there and whole, in order, up to the page's start.
  const std::string log = account.LogText();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("\r\n", log.substr(log.size() - 2)) << "the last line is complete";
  const auto zones = log.find(" Getting zones from server\r\n");
  const auto broadcasting = log.find(" Broadcasting audio\r\n");
  const auto sending = log.find(" Sending realtime audio\r\n");
  ASSERT_NE(std::string::npos, zones) << log;
  ASSERT_NE(std::string::npos, broadcasting) << log;
  ASSERT_NE(std::string::npos, sending) << log;
  EXPECT_LT(zones, broadcasting);
  EXPECT_LT(broadcasting, sending);
}

}  // namespace
}  // namespace hxtest
