// Ending the real program while a real-time page runs: the page is started by pressing "Broadcast
// Audio" through the accessibility bus (as a screen reader would) on an X server, the recording device
// is an ALSA device that plays a tone file (or a pipe that runs dry), and the program is ended as a desktop
// logout ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/support/station_process.h"
#include "app/support/x_server.h"
#include "paging_server.h"
#include "platform/unique_fd.h"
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

// The real program with a real-time MP3 page running from a recording device that reads `infile` (ALSA's
// file plugin delivers it as fast as it is read), on an X server with the accessibility bus.
class RealTimePage {
 public:
  explicit RealTimePage(const std::filesystem::path& infile) {
    ServerConfig config;
    config.zones = {{"1", "Lobby"}, {"2", "Yard"}};
    config.notifications_enabled = false;
    config.page_format = "MP3";  // the encoder takes the capture as it comes: no ring to overflow
    config.page_rtp = false;
    server = std::make_unique<PagingServer>(config);
    account = std::make_unique<StationAccount>(HX_STATION_EXE, lock_dir.path());
    account->WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
    WriteFileBytes(account->IniPath(), ReadFileBytes(account->IniPath()) + "selectedzones=Lobby,Yard\r\n");
    WriteFileBytes(dir.path() / "asound.conf", "pcm.filecap { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
                                                   infile.string() + "\" format \"raw\" }\npcm.!default \"filecap\"\n");
    alsa.emplace("ALSA_CONFIG_PATH", (dir.path() / "asound.conf").string());
  }

  // Starts the station and presses "Broadcast Audio" through the accessibility bus.
  void StartPage() {
    // The station is started with its session bus at "no-bus" beside its program folder: a bus of the
    // test's own listens there, with the accessibility bus launched on it.
    bus.emplace(account->ProgramFolder().parent_path() / "no-bus", x.Display());
    server->ClearRequests();
    station = account->Start({}, x.Display());
    ASSERT_TRUE(server->WaitForRequests(2, 30s)) << station->Output();  // configuration and zones: the loop runs
    const RunResult press = RunProgram(
        {kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / "press_button.py").string(),
         "Broadcast Audio"},
        bus->Env(), (dir.path() / "press.out").string(), 40s);
    ASSERT_EQ(press.status, 0) << press.output << station->Output();
  }

  TempDir dir;
  TempDir lock_dir;
  std::unique_ptr<PagingServer> server;
  std::unique_ptr<StationAccount> account;
  std::optional<ScopedEnv> alsa;
  const ScopedEnv accessible{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"};
  XServer x;
  std::optional<AccessibilityBus> bus;
  std::unique_ptr<ChildProcess> station;
};

TEST(PageExitTest, LogoutDuringARealTimePageEndsThePageAndTheProgramWithACompleteLog) {
  if (!AccessibilityToolsInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir tone;
  WriteFileBytes(tone.path() / "tone.raw", Tone(44100, 30, 440));
  RealTimePage page(tone.path() / "tone.raw");
  ASSERT_NO_FATAL_FAILURE(page.StartPage());
  PagingServer& server = *page.server;
  ASSERT_TRUE(server.WaitForDatagrams(20, 10s)) << "the page's audio never came";
  ASSERT_TRUE(page.account->LogReaches("Sending realtime audio"));

  const auto asked = std::chrono::steady_clock::now();
  const std::optional<int> status = StopStation(*page.station, 20s);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << page.station->Output();
  EXPECT_LT(took, 10s) << "the program's end waits a bounded time for the page";
  EXPECT_EQ(std::string::npos, page.station->Output().find("Sanitizer")) << page.station->Output();

  // The page ended with the program: nothing more arrives.
  const std::size_t at_end = server.Datagrams().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(at_end, server.Datagrams().size());

  // Every line the run wrote is there and whole, in order, up to the page's start.
  const std::string log = page.account->LogText();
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

// A recording device whose read never returns holds the page's sender past the end's wait for it. The
// program then ends without its static clean-up (which would free what that sender still uses), after
// writing out its log: the line that says so is the log's last, whole.
TEST(PageExitTest, ASenderStuckInARecordingReadEndsTheProgramWithoutCleanUpAndWithItsLog) {
  if (!AccessibilityToolsInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir fifo_dir;
  const std::filesystem::path fifo = fifo_dir.path() / "capture.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, with a few blocks in it and never more: once they are read, the next read
  // waits for good. (Read and write, so opening it waits for no reader.)
  const hx::UniqueFd writer = hx::MakeUniqueFd(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer);
  const std::string blocks = Tone(44100, 0.3, 440);
  ASSERT_EQ(::write(writer.get().fd, blocks.data(), blocks.size()), static_cast<ssize_t>(blocks.size()));

  RealTimePage page(fifo);
  ASSERT_NO_FATAL_FAILURE(page.StartPage());
  ASSERT_TRUE(page.server->WaitForDatagrams(3, 20s)) << "the page's audio never came";

  // A backlog for the log at the end: one line for each notification whose name cannot be a file name,
  // all at once. The log writes one line per 50 ms while it runs, so only writing it out at the end
  // gets them all, and the end's own line after them, into the file.
  constexpr int kUnsafeNames = 300;
  std::vector<Notification> unsafe;
  for (int i = 0; i < kUnsafeNames; ++i) unsafe.push_back({"unsafe/" + std::to_string(i), "BM"});
  page.server->SetNotifications(unsafe);
  page.server->PushEnableNotification();
  const std::string skipped = "is not a safe file name\r\n";
  ASSERT_TRUE(page.account->LogReaches(skipped)) << page.account->LogText();

  const std::optional<int> status = StopStation(*page.station, 60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << page.station->Output();
  EXPECT_EQ(std::string::npos, page.station->Output().find("Sanitizer")) << page.station->Output();
  const std::string log = page.account->LogText();
  std::size_t lines = 0;
  for (auto at = log.find(skipped); at != std::string::npos; at = log.find(skipped, at + 1)) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(kUnsafeNames)) << "lines of the log's backlog lost at the end";
  const std::string last = " Audio sender still running at exit; ending without clean-up\r\n";
  ASSERT_GE(log.size(), last.size());
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log.substr(log.size() - std::min<std::size_t>(log.size(), 500));
}

}  // namespace
}  // namespace hxtest
