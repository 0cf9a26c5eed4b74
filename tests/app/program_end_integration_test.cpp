// The program's last step when a page sender outlives the end's wait for it (its recording read never
// returns), or a test of a recording device is stuck in the sound library: the log is written out, naming
// which, and the process ends without static destruction, which would free what it still uses. The
// station runs in a child copy of this test, its end through the same step the program's entry point
// takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/startup.h"
#include "audio/support/hanging_call.h"
#include "app/support/station_child.h"
#include "log/program_log.h"
#include "paging_server.h"
#include "platform/capture_input.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/soundcard_dialog.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStaticDestructionMark = "static destruction ran";
constexpr const char* kBacklogLine = "a line of the backlog";
constexpr int kBacklogLines = 300;

// In the child, says on its output that the process went through static destruction.
struct StaticDestructionMark {
  ~StaticDestructionMark() {
    if (InStationChild()) [[maybe_unused]] const ssize_t rc = ::write(2, kStaticDestructionMark, std::strlen(kStaticDestructionMark));
  }
} g_mark;

std::atomic<bool> g_capture_stuck{false};

// Hands out a few blocks of silence, then a read that returns neither on Abort nor ever (a sound
// server's plugin stuck on a lock): the page's sender cannot end. (Bounded all the same, far beyond the
// test's own bound.)
class StuckCapture final : public hx::CaptureInput {
 public:
  void Init() override {}
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override {
    if (blocks_++ < 5) {
      std::memset(dest, 0, wanted);
      std::this_thread::sleep_for(20ms);
      return wanted;
    }
    g_capture_stuck = true;
    std::this_thread::sleep_for(300s);
    return 0;
  }
  void Flush() noexcept override {}
  void Abort() noexcept override {}

 private:
  int blocks_ = 0;
};

// The station's part: start-up, a real-time page from the stuck capture, a backlog of log lines, a
// logout, the last step.
void PlayTheStation() {
  QTimer operate;
  operate.setInterval(20);
  bool page_started = false;
  QObject::connect(&operate, &QTimer::timeout, [&] {
    hx::TfrmMainWin* window = hx::frmMainWin;
    if (window == nullptr) return;
    if (!page_started) {
      if (!window->isVisible() || window->clZones->count() == 0) return;
      window->LivePageOptions.capture = [](int32_t, int32_t) {
        return std::unique_ptr<hx::CaptureInput>(std::make_unique<StuckCapture>());
      };
      page_started = true;
      window->Button4Click();
    } else if (g_capture_stuck) {
      operate.stop();
      // A backlog for the log at the end: it writes one line per 50 ms while it runs, so only writing it
      // out at the end gets all of these, and the end's own line after them, into the file.
      for (int i = 0; i < kBacklogLines; ++i) hx::WriteLog(kBacklogLine);
      EndStationInThisProcess();
    }
  });
  operate.start();
  const int status = RunStationInThisProcess();
  std::fprintf(stderr, "station ended: status %d, page started %d\n", status, page_started ? 1 : 0);
  hx::EndStation(status);
  ADD_FAILURE() << "the last step returned with a page sender still running";
}

// The program folder of a station against `server`, with both zones ticked.
std::filesystem::path StationFolder(const TempDir& dir, const PagingServer& server) {
  const std::filesystem::path program = dir.path() / "prog";
  std::filesystem::create_directories(program);
  WriteFileBytes(program / "halvorixpaging.ini", "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" +
                                                     std::to_string(server.TcpPort()) +
                                                     "\r\nselectedzones=Lobby,Yard\r\nAutoStart=0\r\n");
  return program;
}

std::string LogOf(const std::filesystem::path& program) {
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(program / "logs")) {
    if (entry.path().extension() == ".log") log += ReadFileBytes(entry.path());
  }
  return log;
}

ServerConfig TwoZones() {
  ServerConfig config;
  config.zones = {{"1", "Lobby"}, {"2", "Yard"}};
  config.notifications_enabled = false;
  config.page_format = "MP3";
  config.page_rtp = false;
  return config;
}

// Runs the station's part in a child process to its end: status 0, the part's own last words `ended`,
// and no static destruction after them.
void ExpectEndWithoutStaticDestruction(const std::filesystem::path& program, const std::string& ended) {
  auto station = StartStationChild(program, 0);
  const std::optional<int> status = station->WaitExit(90s);
  const std::string output = station->Output();
  ASSERT_TRUE(status.has_value()) << output;
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find(ended), std::string::npos) << output;
  EXPECT_EQ(output.find(kStaticDestructionMark), std::string::npos) << output;
  EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
}

// The log's last line is `last` (a dated line: the date before it is not compared).
void ExpectLastLogLine(const std::string& log, const std::string& last) {
  ASSERT_GE(log.size(), last.size()) << log;
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log.substr(log.size() - std::min<std::size_t>(log.size(), 500));
}

TEST(ProgramEndTest, ASenderThatOutlivesTheEndsWaitEndsTheProcessWithoutStaticDestructionAfterItsLog) {
  if (InStationChild()) return PlayTheStation();

  TempDir dir;
  PagingServer server(TwoZones());
  const std::filesystem::path program = StationFolder(dir, server);

  ExpectEndWithoutStaticDestruction(program, "station ended: status 0, page started 1");

  const std::string log = LogOf(program);
  std::size_t backlog = 0;
  for (auto at = log.find(kBacklogLine); at != std::string::npos; at = log.find(kBacklogLine, at + 1)) ++backlog;
  EXPECT_EQ(backlog, static_cast<std::size_t>(kBacklogLines)) << "lines of the log's backlog lost at the end";
  ExpectLastLogLine(log, " Audio sender still running at exit; ending without clean-up\r\n");
}


// The station's part: start-up, the recording options dialog whose device hangs in its open, Cancel (its
// listener is let go, still in the open), a logout, the last step.
void PlayTheHungDeviceTest() {
  HangingCall hang;
  QTimer operate;
  operate.setInterval(20);
  QPointer<hx::TfrmSoundCard> dialog;
  bool opened = false;
  QObject::connect(&operate, &QTimer::timeout, [&] {
    hx::TfrmMainWin* window = hx::frmMainWin;
    if (window == nullptr || !window->isVisible()) return;
    if (!opened) {
      opened = true;
      dialog = new hx::TfrmSoundCard(window);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->show();
    } else if (dialog != nullptr) {
      if (!hang.WaitEntered()) ADD_FAILURE() << "the dialog's meter never opened its device";
      dialog->BitBtn2->click();
    } else {
      operate.stop();
      EndStationInThisProcess();
    }
  });
  operate.start();
  const int status = RunStationInThisProcess();
  std::fprintf(stderr, "station ended: status %d, dialog opened %d\n", status, opened ? 1 : 0);
  hx::EndStation(status);
  ADD_FAILURE() << "the last step returned with a device test still running";
}

TEST(ProgramEndTest, ADeviceTestStuckInTheSoundLibraryIsNamedAtTheEnd) {
  if (InStationChild()) return PlayTheHungDeviceTest();

  TempDir dir;
  PagingServer server(TwoZones());
  const std::filesystem::path program = StationFolder(dir, server);
  ExpectEndWithoutStaticDestruction(program, "station ended: status 0, dialog opened 1");

  const std::string log = LogOf(program);
  EXPECT_EQ(log.find("Audio sender still running"), std::string::npos) << "no page ran";
  ExpectLastLogLine(log, " Recording device test still running at exit; ending without clean-up\r\n");
}

}  // namespace
}  // namespace hxtest
