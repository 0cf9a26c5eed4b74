// The tray icon on a real X server, with and without a notification area (trayer). The checks run in a
// child copy of this test program whose toolkit talks to that X server; the parent starts the servers.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/support/dialog_fixture.h"
#include "app/support/x_server.h"
#include "session/settings.h"
#include "ui/main_window.h"

namespace hxtest {
namespace {

constexpr const char* kChildMarker = "HX_TRAY_CHILD";

bool InChild() { return std::getenv(kChildMarker) != nullptr; }

// The same test again in a child on `x`, which must run it and pass (not merely skip it). Parent and
// child are one test, so no child-only entry shows up in the test list.
void RunChild(const XServer& x) {
  TempDir dir;
  const std::string test = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                           "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const RunResult r = RunProgram(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test},
      {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}, {kChildMarker, "1"}, {"XAUTHORITY", std::nullopt},
       {"ASAN_OPTIONS", AsanOptionsForX11()},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string()}},
      (dir.path() / "child.out").string(), std::chrono::seconds(60));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}

// Parent: starts the X server (and tray host) and the child. Child: the main window in that process,
// on the parent's X server.
class TrayX11 : public DialogFixture {
 protected:
  void SetUp() override {
    if (!InChild()) return;
    DialogFixture::SetUp();
    hx::AutoStartFlag = false;
    hx::WindowShowCount = 0;
  }
  void TearDown() override {
    window.reset();
    if (InChild()) DialogFixture::TearDown();
  }
  // The show command and the close (into the tray, or minimised without one), through the tray menu's items.
  void ShowAndCloseThroughTheMenu(bool tray) {
    ASSERT_EQ(window->TrayIcon->contextMenu(), window->PopupMenu1);
    const QList<QAction*> items = window->PopupMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "View Halvorix Paging Station");
    EXPECT_EQ(items[1]->text(), "Exit Halvorix Paging Station");

    items[0]->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(hx::WindowShowCount, 1);
    window->close();  // the close box: into the tray (or minimised), not the end
    if (tray) {
      EXPECT_TRUE(Eventually([&] { return !window->isVisible(); }));
      EXPECT_EQ(hx::WindowShowCount, 0);
    } else {
      // Hidden, nothing could bring it back.
      EXPECT_TRUE(Eventually([&] { return window->isMinimized(); }));
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(hx::WindowShowCount, 1);
    }
    EXPECT_FALSE(window->ExitRequested());

    items[1]->trigger();
    EXPECT_TRUE(window->ExitRequested());
  }
  std::unique_ptr<hx::TfrmMainWin> window;
};

TEST_F(TrayX11, WithANotificationArea) {
  if (InChild()) {
    ASSERT_TRUE(Eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(20)));
    window = std::make_unique<hx::TfrmMainWin>();
    EXPECT_TRUE(window->TrayIcon->isVisible());
    // Docked into the notification area: it has a place on the screen.
    EXPECT_TRUE(Eventually([&] { return !window->TrayIcon->geometry().isEmpty(); }, std::chrono::seconds(20)));
    ShowAndCloseThroughTheMenu(true);
    return;
  }
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps --tests installs it)";
  if (!OnPath("trayer")) GTEST_SKIP() << "trayer is not installed (scripts/install-deps --tests installs it)";
  XServer x;
  x.StartTrayHost();
  RunChild(x);
}

TEST_F(TrayX11, WithoutANotificationArea) {
  if (InChild()) {
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window = std::make_unique<hx::TfrmMainWin>();
    ShowAndCloseThroughTheMenu(false);
    return;
  }
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps --tests installs it)";
  XServer x;
  RunChild(x);
}

}  // namespace
}  // namespace hxtest
