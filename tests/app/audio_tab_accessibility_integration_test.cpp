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
#include <memory>
#include <string>
#include <vector>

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

// The station under Xvfb with its own accessibility bus, against a server with one zone; without an
// address in its settings file the setup dialog comes first.
class AccessibleStation {
 public:
  explicit AccessibleStation(bool with_address)
      : server_(OneZone()), account_(HX_STATION_EXE, lock_dir_.path()) {
    account_.WriteIni(with_address ? "127.0.0.1" : "", server_.TcpPort(), server_.UdpPort());
    // The station looks for its session bus at "no-bus" beside its program folder: the test's own bus
    // listens there, with the accessibility bus launched on it.
    bus_.emplace(account_.ProgramFolder().parent_path() / "no-bus", x_.Display());
    server_.ClearRequests();
    station_ = account_.Start({}, x_.Display());
  }
  PagingServer& Server() { return server_; }
  std::string Output() { return station_->Output(); }
  // Runs a script of tests/app/support against the station's bus.
  RunResult Script(const std::string& name, std::vector<std::string> args, std::chrono::seconds limit) {
    args.insert(args.begin(),
                {kAtspiPython, (std::filesystem::path(HX_SOURCE_DIR) / "tests" / "app" / "support" / name).string()});
    return RunProgram(args, bus_->Env(), (dir_.path() / (name + ".out")).string(), limit);
  }
  void ExpectItEnds() {
    const std::optional<int> status = StopStation(*station_, 20s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(0, *status) << station_->Output();
  }

 private:
  static ServerConfig OneZone() {
    ServerConfig config;
    config.zones = {{"1", "Lobby"}};
    config.notifications_enabled = false;
    return config;
  }
  TempDir dir_;
  PagingServer server_;
  TempDir lock_dir_;
  StationAccount account_;
  const AccessibleChildren accessible_;
  XServer x_;
  std::optional<AccessibilityBus> bus_;
  std::unique_ptr<ChildProcess> station_;
};

TEST(AudioTabAccessibilityTest, TogglingTheMethodOverTheBusEnablesAndDisablesTheFileControls) {
  if (!XvfbInstalled() || !AccessibilityBusInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  AccessibleStation station(true);
  ASSERT_TRUE(station.Server().WaitForRequests(2, 30s)) << station.Output();  // configuration and zones: the loop runs
  const RunResult toggle = station.Script("toggle_audio_method.py", {"30"}, 60s);
  EXPECT_EQ(toggle.status, 0) << toggle.output << station.Output();
  station.ExpectItEnds();
}

TEST(AudioTabAccessibilityTest, EveryEditListAndComboBoxIsNamedByItsLabelOverTheBus) {
  if (!XvfbInstalled() || !AccessibilityBusInstalled()) GTEST_SKIP() << "Xvfb, the accessibility bus or pyatspi is missing";
  AccessibleStation station(false);
  // The script reads the setup dialog, gives it the server's address, then reads the main window and
  // the recording options dialog.
  const RunResult names = station.Script("check_names.py", {"127.0.0.1", "60"}, 90s);
  EXPECT_EQ(names.status, 0) << names.output << station.Output();
  station.ExpectItEnds();
}

}  // namespace
}  // namespace hxtest
