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

#include "app/support/station_process.h"
#include "app/support/x_server.h"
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
      GTEST_SKIP() << "Xvfb, openbox, xprop, trayer or python3 is not installed (scripts/install-deps installs them)";
    }
    ServerConfig config;
    config.zones = {{"1", "Lobby"}};
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
  }

  // A fresh X server with openbox, and a notification area when `tray`.
  void StartDesktop(bool tray) {
    wm.reset();
    x = std::make_unique<XServer>();
    wm = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"}, Env(),
                                        (scratch.path() / "openbox.out").string());
    ASSERT_TRUE(WaitFor([&] { return Run({"xprop", "-display", x->Display(), "-root", "_NET_SUPPORTING_WM_CHECK"})
                                         .find("window id") != std::string::npos; }))
        << "openbox did not start: " << wm->Output();
    if (tray) {
      x->StartTrayHost();
      ASSERT_TRUE(WaitFor([&] { return x->FindClientWindow("panel", "panel").has_value(); }))
          << "trayer did not start";
    }
  }

  std::map<std::string, std::optional<std::string>> Env() const {
    return {{"DISPLAY", x->Display()}, {"XAUTHORITY", std::nullopt}};
  }
  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  std::string Run(std::vector<std::string> argv) const {
    const std::filesystem::path out = scratch.path() / "tool.out";
    const RunResult r = RunProgram(argv, Env(), out.string(), std::chrono::seconds(10));
    std::filesystem::remove(out);  // the output file is appended to
    return r.status && *r.status == 0 ? r.output : std::string();
  }
  // The main window's state once the window manager manages it: "Normal", "Iconic" or empty.
  std::string MainWindowState() const {
    const std::optional<std::string> id = x->FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    return id ? x->WindowState(*id) : std::string();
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
    const std::optional<std::string> id = x->FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    if (!id) return false;
    const RunResult r =
        RunProgram({"python3", std::string(HX_SOURCE_DIR) + "/tests/app/support/window_manager_request.py", request, *id},
                   Env(), (scratch.path() / "request.out").string(), std::chrono::seconds(10));
    std::filesystem::remove(scratch.path() / "request.out");
    return r.status && *r.status == 0;
  }
  // The main window's outer size (its client's with the frame extents the window manager announces).
  std::string OuterSize() const {
    const std::optional<std::string> id = x->FindClientWindow(kMainWindow, "halvorix-paging", kMinMainWidth);
    if (!id) return {};
    const std::string info = Run({"xwininfo", "-display", x->Display(), "-id", *id});
    const std::string extents = Run({"xprop", "-display", x->Display(), "-id", *id, "_NET_FRAME_EXTENTS"});
    int width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
    char comma = 0;
    const std::size_t w = info.find("Width: "), h = info.find("Height: "), eq = extents.find(" = ");
    if (w == std::string::npos || h == std::string::npos || eq == std::string::npos) return {};
    std::istringstream(info.substr(w + 7)) >> width;
    std::istringstream(info.substr(h + 8)) >> height;
    std::istringstream(extents.substr(eq + 3)) >> left >> comma >> right >> comma >> top >> comma >> bottom;
    return std::to_string(width + left + right) + "x" + std::to_string(height + top + bottom);
  }

  TempDir lock_dir;
  TempDir scratch;
  std::unique_ptr<XServer> x;
  std::unique_ptr<ChildProcess> wm;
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

    auto station = account.Start({}, x->Display());
    EXPECT_TRUE(StateBecomes("Normal")) << station->Output();
    EXPECT_TRUE(AskWindowManager("close"));
    EXPECT_TRUE(StateBecomes(c.after)) << MainWindowState();
    EXPECT_TRUE(StateStays(c.after)) << MainWindowState();
    EXPECT_TRUE(station->Running()) << "the close ended the program";
    EXPECT_EQ(StopStation(*station), 0) << station->Output();

    server->ClearRequests();
    station = account.Start({"startup"}, x->Display());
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
