// The real program on a real X server during a live page: the Audio tab's "Input level" meter read over
// the accessibility bus while a tone is recorded, and the window saved as a picture in the build folder
// (build/screenshots/audio-tab-level-meter.png, the README's picture).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/support/station_process.h"
#include "audio/support/audio_test_support.h"
#include "app/support/x_server.h"
#include "paging_server.h"
#include "support/accessibility_bus.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

TEST(LevelMeterX11Test, TheAudioTabShowsTheLevelOfALivePage) {
  if (!XvfbInstalled() || !AccessibilityBusInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir dir;
  TempDir lock_dir;
  ServerConfig config;
  config.zones = {{"1", "Lobby"}, {"2", "Yard"}, {"3", "Office"}};
  config.notifications_enabled = false;
  PagingServer server(std::move(config));
  server.SetPageReply("ULAW", true);
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("127.0.0.1", server.TcpPort(), server.UdpPort());
  // Lobby and Yard ticked, as a saved selection brings them back.
  WriteFileBytes(account.IniPath(), ReadFileBytes(account.IniPath()) + "selectedzones=Lobby,Yard\r\n");
  // The recording device: ALSA's file device reading a tone at about -12 dBFS (the meter reads the input,
  // before the page's gain). It delivers unpaced, so the file is long enough for the whole test.
  const auto raw = dir.path() / "tone.raw";
  WriteFileBytes(raw, MakeTone(8000, 600.0, 440, 8000));
  const auto alsa = dir.path() / "asound.conf";
  WriteFileBytes(alsa, "pcm.filecap { type file slave.pcm { type null } file \"/dev/null\" infile \"" + raw.string() +
                           "\" format \"raw\" }\npcm.!default \"filecap\"\n");

  XServer x;
  AccessibilityBus bus(account.ProgramFolder().parent_path() / "no-bus", x.Display());
  auto station = account.Start({}, x.Display(),
                               {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"ALSA_CONFIG_PATH", alsa.string()}});
  ASSERT_TRUE(server.WaitForRequests(2, 30s)) << station->Output();
  const RunResult page = RunProgram(
      {kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / "live_page_level.py").string(),
       "70", "40"},
      bus.Env(), (dir.path() / "live_page_level.out").string(), 60s);
  EXPECT_EQ(0, page.status) << page.output << station->Output();
  EXPECT_TRUE(server.WaitForDatagrams(10, 10s)) << "the page is on the wire";

  const auto info = x.FindWindow("Halvorix Paging Station");
  ASSERT_TRUE(info);
  const std::filesystem::path build = std::filesystem::path(HX_STATION_EXE).parent_path().parent_path().parent_path();
  std::filesystem::create_directories(build / "screenshots");
  const std::filesystem::path picture = build / "screenshots" / "audio-tab-level-meter.png";
  std::filesystem::remove(picture);
  ASSERT_TRUE(x.SaveWindowPicture(info->id, picture.string()));
  EXPECT_EQ(ReadFileBytes(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");

  const std::optional<int> status = StopStation(*station, 20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << station->Output();
}

}  // namespace
}  // namespace hxtest
