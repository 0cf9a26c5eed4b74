// The real program on a real X server (Xvfb, no window manager; a notification area for `startup`): the main
// window with the demo server's zones and notifications, one of them active (saved as a picture in
// the build folder), the `startup` parameter, and the setup dialog when start-up cannot do without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/support/station_process.h"
#include "app/support/x_server.h"
#include "paging_server.h"
#include "server_config.h"
#include "support/eventually.h"

namespace hxtest {
namespace {

constexpr const char* kMainWindow = "Halvorix Paging Station";
constexpr const char* kSetupDialog = "Paging Station Setup";

class StationX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps --tests installs it)";
    x = std::make_unique<XServer>();
    ServerConfig config;
    config.zones = {{"1", "Lobby"}, {"2", "Yard"}, {"3", "Office"}, {"4", "Hall"}, {"5", "Gym"}};
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
    account = std::make_unique<StationAccount>(HX_STATION_EXE, lock_dir.path());
    account->WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
  }
  std::unique_ptr<ChildProcess> StartListing(const std::vector<std::string>& args = {}) {
    auto station = account->Start(args, x->Display());
    EXPECT_TRUE(server->WaitForRequests(2, std::chrono::seconds(30))) << station->Output();
    return station;
  }
  bool Viewable(const char* name) const {
    // By its resource name and size too: the tray icon's window carries the program's names.
    const auto id = x->FindClientWindow(name, "halvorix-paging", 100);
    return id && x->IsViewable(*id);
  }

  TempDir lock_dir;
  std::unique_ptr<XServer> x;
  std::unique_ptr<PagingServer> server;
  std::unique_ptr<StationAccount> account;
};

TEST_F(StationX11Test, MainWindowWithTheDemoNotifications) {
  // The demo server: five zones and three notifications with their icons, notifications enabled.
  const auto demo = std::filesystem::path(HX_SOURCE_DIR) / "tools" /
                    "paging-server" / "demo.conf";
  ServerConfig config = LoadServerConfig(demo);
  const std::vector<Notification> notifications = config.notifications;
  ASSERT_EQ(notifications.size(), 3u);
  server = std::make_unique<PagingServer>(std::move(config));
  account->WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
  auto station = account->Start({}, x->Display());
  ASSERT_TRUE(x->WaitViewable(kMainWindow, std::chrono::seconds(20))) << station->Output();
  const auto icons_fetched = [&] {
    std::size_t n = 0;
    for (const auto& r : server->Requests()) n += r.command == "GETEMERGENCYALERTICON" ? 1 : 0;
    return n == 3;
  };
  for (int i = 0; i < 200 && !icons_fetched(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(icons_fetched()) << station->Output();
  for (const Notification& n : notifications) {
    EXPECT_EQ(ReadFileBytes(account->ProgramFolder() / (n.name + ".bmp")), n.icon) << n.name;
  }
  // Another station launched one: the message timer marks it within a tick.
  server->PushNotificationActivated("Fire");
  // Give the tick and the paint a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto info = x->FindWindow(kMainWindow);
  ASSERT_TRUE(info);

  const std::filesystem::path build = std::filesystem::path(HX_STATION_EXE).parent_path().parent_path().parent_path();
  std::filesystem::create_directories(build / "screenshots");
  const std::filesystem::path picture = build / "screenshots" / "main-window.png";
  std::filesystem::remove(picture);
  ASSERT_TRUE(x->SaveWindowPicture(info->id, picture.string()));
  EXPECT_EQ(ReadFileBytes(picture).substr(0, 8), "\x89PNG\r\n\x1a\n");

  // With no notification area nothing breaks: the station still runs and ends in order.
  EXPECT_TRUE(station->Running());
  EXPECT_EQ(StopStation(*station), 0) << station->Output();
}

TEST_F(StationX11Test, StartupParameterKeepsTheWindowHidden) {
  struct Case {
    const char* arg;
    bool hidden;
  };
  const Case cases[] = {{"startup", true}, {"STARTUP", true}, {"Startup", true}, {"/startup", false}};
  // Hidden into a notification area (without one the window starts minimised, which needs a window
  // manager to be seen: close_without_tray_x11_integration_test).
  x->StartTrayHost();
  ASSERT_TRUE(Eventually([&] { return x->FindClientWindow("panel", "panel").has_value(); }, std::chrono::seconds(20)));
  for (const Case& c : cases) {
    auto station = StartListing({c.arg});
    if (c.hidden) {
      // The zones were asked for after the window would have been shown; it stays out of sight.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_FALSE(Viewable(kMainWindow)) << c.arg;
      EXPECT_TRUE(station->Running()) << c.arg;
    } else {
      EXPECT_TRUE(Eventually([&] { return Viewable(kMainWindow); }, std::chrono::seconds(20))) << c.arg;
    }
    EXPECT_EQ(StopStation(*station), 0) << c.arg << station->Output();
  }
}

TEST_F(StationX11Test, SetupDialogWhenStartUpCannotReachTheServer) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::size_t connections;
  };
  const Case cases[] = {
      {"no address", [&] { account->WriteIni("", server->TcpPort(), server->UdpPort()); }, 0},
      {"connection refused",
       [&] {
         const uint16_t refusing = PagingServer().TcpPort();  // a port whose server has gone
         account->WriteIni("127.0.0.1", refusing, server->UdpPort());
       },
       0},
      // Accepted but never greeted: the bounded wait ends, then the dialog.
      {"never greeted",
       [&] {
         ServerConfig silent;
         silent.greet = false;
         server = std::make_unique<PagingServer>(std::move(silent));
         account->WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
       },
       1},
  };
  for (const Case& c : cases) {
    c.arrange();
    auto station = account->Start({}, x->Display());
    EXPECT_TRUE(x->WaitViewable(kSetupDialog, std::chrono::seconds(40))) << c.what << station->Output();
    EXPECT_FALSE(Viewable(kMainWindow)) << c.what;
    EXPECT_TRUE(server->Requests().empty()) << c.what;
    EXPECT_LE(server->ConnectionsAccepted(), c.connections) << c.what;
    EXPECT_EQ(StopStation(*station), 0) << c.what << station->Output();
  }
}

}  // namespace
}  // namespace hxtest
