// The real program under a window manager (openbox on Xvfb), with and without a notification area
// (trayer): without one, the window manager's close and the `startup` parameter minimise the window,
// since a hidden window could not be brought back (restored, it has its usual size); with one, both
// hide it there as before.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/support/openbox_desktop.h"
#include "app/support/station_process.h"
#include "paging_server.h"
#include "server_config.h"

namespace hxtest {
namespace {

constexpr const char* kMainWindow = "Halvorix Paging Station";
constexpr int kMinMainWidth = 100;  // the tray icon's window has the same names

class CloseWithoutTrayX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbInstalled() || !OnPath("openbox") || !OnPath("xprop") || !OnPath("trayer") || !OnPath("python3")) {
      GTEST_SKIP() << "Xvfb, openbox, xprop, trayer or python3 is not installed (scripts/install-deps --tests installs them)";
    }
    ServerConfig config;
    config.zones = {{"1", "Lobby"}};
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
  }

  // A fresh X server with openbox, and a notification area when `tray`.
  void StartDesktop(bool tray) {
    desktop.reset();
    desktop = std::make_unique<OpenboxDesktop>();
    if (tray) {
      desktop->X().StartTrayHost();
      ASSERT_TRUE(WaitFor([&] { return x().FindClientWindow("panel", "panel").has_value(); })) << "trayer did not start";
    }
  }
  const XServer& x() const { return desktop->X(); }
  static bool WaitFor(const std::function<bool()>& done) { return OpenboxDesktop::WaitFor(done); }
  // The main window's state once the window manager manages it: "Normal", "Iconic" or empty.
  std::string MainWindowState() const {
    const std::optional<std::string> id = x().FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    return id ? x().WindowState(*id) : std::string();
  }
  bool StateBecomes(const std::string& state) const {
    return WaitFor([&] { return MainWindowState() == state; });
  }
  // Holds for a while (the window manager acts at once; a second is plenty).
  bool StateStays(const std::string& state) const {
    for (int i = 0; i < 10; ++i) {
      if (MainWindowState() != state) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  // "close" as the title bar's close button, "activate" as a task bar's button.
  bool AskWindowManager(const std::string& request) const {
    const std::optional<std::string> id = x().FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    if (!id) return false;
    const RunResult r =
        desktop->Tool({"python3", std::string(HX_SOURCE_DIR) + "/tests/app/support/window_manager_request.py", request, *id});
    return r.status && *r.status == 0;
  }
  // The main window's outer size (its client's with the frame extents the window manager announces).
  std::string OuterSize() const {
    const std::optional<std::string> id = x().FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    if (!id) return {};
    const std::string info = desktop->Run({"xwininfo", "-display", desktop->Display(), "-id", *id});
    const std::optional<OpenboxDesktop::Extents> e = desktop->FrameExtents(*id);
    int width = 0, height = 0;
    const std::size_t w = info.find("Width: "), h = info.find("Height: ");
    if (w == std::string::npos || h == std::string::npos || !e) return {};
    std::istringstream(info.substr(w + 7)) >> width;
    std::istringstream(info.substr(h + 8)) >> height;
    return std::to_string(width + e->left + e->right) + "x" + std::to_string(height + e->top + e->bottom);
  }

  TempDir lock_dir;
  std::unique_ptr<OpenboxDesktop> desktop;
  std::unique_ptr<PagingServer> server;
};

TEST_F(CloseWithoutTrayX11Test, CloseAndStartupMinimiseOnlyWithoutANotificationArea) {
  struct Case {
    bool tray;
    const char* after;  // the state after the close, and after a start with `startup`
  };
  const Case cases[] = {
      {false, "Iconic"},  // minimised: the task bar (or the window manager's menu) brings it back
      {true, ""},         // hidden into the notification area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tray ? "with a notification area" : "without a notification area");
    StartDesktop(c.tray);
    StationAccount account(HX_STATION_EXE, lock_dir.path());
    account.WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());

    auto station = account.Start({}, desktop->Display());
    EXPECT_TRUE(StateBecomes("Normal")) << station->Output();
    EXPECT_TRUE(AskWindowManager("close"));
    EXPECT_TRUE(StateBecomes(c.after)) << MainWindowState();
    EXPECT_TRUE(StateStays(c.after)) << MainWindowState();
    EXPECT_TRUE(station->Running()) << "the close ended the program";
    EXPECT_EQ(StopStation(*station), 0) << station->Output();

    server->ClearRequests();
    station = account.Start({"startup"}, desktop->Display());
    EXPECT_TRUE(server->WaitForRequests(2, std::chrono::seconds(30))) << station->Output();  // start-up is over
    EXPECT_TRUE(StateStays(c.after)) << MainWindowState();
    if (!c.tray) {
      // Restored from the task bar: sized as a window shown normally (no notification bar).
      EXPECT_TRUE(AskWindowManager("activate"));
      EXPECT_TRUE(StateBecomes("Normal")) << MainWindowState();
      EXPECT_TRUE(WaitFor([&] { return OuterSize() == "377x375"; })) << OuterSize() << station->Output();
    }
    EXPECT_EQ(StopStation(*station), 0) << station->Output();
  }
}

}  // namespace
}  // namespace hxtest
