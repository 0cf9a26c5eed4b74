// The real program over the accessibility bus. The Audio tab driven as switch access does: toggling the
// method radio buttons (no click) must enable and disable the file edit and "Browse...", found by the
// edit's label. And what a screen reader says of the setup dialog, the three tabs and the recording
// options dialog: each edit, list and combo box is named by the label beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/support/station_process.h"
#include "app/support/x_server.h"
#include "paging_server.h"
#include "support/accessibility_bus.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

// Makes every program the test starts expose its widgets on the accessibility bus, for the test's scope.
class AccessibleChildren {
 public:
  AccessibleChildren() {
    if (const char* old = std::getenv(kName)) old_ = old;
    setenv(kName, "1", 1);
  }
  ~AccessibleChildren() { old_ ? setenv(kName, old_->c_str(), 1) : unsetenv(kName); }
  AccessibleChildren(const AccessibleChildren&) = delete;
  AccessibleChildren& operator=(const AccessibleChildren&) = delete;

 private:
  static constexpr const char* kName = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
  std::optional<std::string> old_;
};

TEST(AudioTabAccessibilityTest, TogglingTheMethodOverTheBusEnablesAndDisablesTheFileControls) {
  if (!XvfbInstalled() || !AccessibilityBusInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir dir;
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  config.notifications_enabled = false;
  PagingServer server(config);
  TempDir lock_dir;
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("127.0.0.1", server.TcpPort(), server.UdpPort());
  const AccessibleChildren accessible;

  XServer x;
  // The station looks for its session bus at "no-bus" beside its program folder: the test's own bus
  // listens there, with the accessibility bus launched on it.
  const AccessibilityBus bus(account.ProgramFolder().parent_path() / "no-bus", x.Display());

  server.ClearRequests();
  auto station = account.Start({}, x.Display());
  ASSERT_TRUE(server.WaitForRequests(2, 30s)) << station->Output();  // configuration and zones: the loop runs
  const RunResult toggle = RunProgram(
      {kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / "toggle_audio_method.py").string(), "30"},
      bus.Env(), (dir.path() / "toggle.out").string(), 60s);
  EXPECT_EQ(toggle.status, 0) << toggle.output << station->Output();

  const std::optional<int> status = StopStation(*station, 20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << station->Output();
}

TEST(AudioTabAccessibilityTest, EveryEditListAndComboBoxIsNamedByItsLabelOverTheBus) {
  if (!XvfbInstalled() || !AccessibilityBusInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  TempDir dir;
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  config.notifications_enabled = false;
  PagingServer server(config);
  TempDir lock_dir;
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("", server.TcpPort(), server.UdpPort());  // no address: the setup dialog comes first
  const AccessibleChildren accessible;

  XServer x;
  const AccessibilityBus bus(account.ProgramFolder().parent_path() / "no-bus", x.Display());
  auto station = account.Start({}, x.Display());
  // The script reads the setup dialog, gives it the server's address, then reads the main window and
  // the recording options dialog.
  const RunResult names = RunProgram(
      {kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / "check_names.py").string(),
       "127.0.0.1", "60"},
      bus.Env(), (dir.path() / "names.out").string(), 90s);
  EXPECT_EQ(names.status, 0) << names.output << station->Output();

  const std::optional<int> status = StopStation(*station, 20s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(0, *status) << station->Output();
}

}  // namespace
}  // namespace hxtest
