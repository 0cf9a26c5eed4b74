// The main window's frame: first tab, placement, size by the notification bar, the hide-or-exit close
// query, the show command, the message timer, start with the desktop session and the help window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_helpers.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "support/child_process.h"
#include "ui/support/window_fixture.h"

namespace hxtest {
namespace {

struct Placement {
  QPoint saved, placed;
};

class WindowFrameTest : public WindowFixture {
 protected:
  // Each saved frame corner is shown at its placed corner (which some screen shows) and saved so.
  void ExpectPlacements(const std::vector<Placement>& cases) {
    for (const Placement& c : cases) {
      SCOPED_TRACE(testing::Message() << "saved " << c.saved.x() << "," << c.saved.y());
      hx::FormSettings.Left = c.saved.x();
      hx::FormSettings.Top = c.saved.y();
      hx::TfrmMainWin& w = ShownWindow();
      EXPECT_TRUE(Eventually([&] { return w.frameGeometry().topLeft() == c.placed; }))
          << w.frameGeometry().x() << "," << w.frameGeometry().y();
      EXPECT_NE(QGuiApplication::screenAt(w.frameGeometry().topLeft()), nullptr);
      w.CloseWindow1->trigger();
      EXPECT_EQ(IniValue("Form", "Left"), std::to_string(c.placed.x()));
      EXPECT_EQ(IniValue("Form", "Top"), std::to_string(c.placed.y()));
    }
  }
  hx::TfrmMainWin& ShownWindow() {
    hx::TfrmMainWin& w = MakeWindow();
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
  }
};

TEST_F(WindowFrameTest, InitialTabFollowsAddressAndSavedZones) {
  struct Case {
    const char* address;
    const char* zones;
    const char* tab;
  };
  const Case cases[] = {
      {"", "Lobby", "Configuration"},
      {"10.0.0.1", "Lobby", "Audio"},
      {"10.0.0.1", "", "Selected Zones"},
  };
  for (const Case& c : cases) {
    hx::ServerAddress = c.address;
    hx::SelectedZoneNames = c.zones;
    hx::TfrmMainWin& w = MakeWindow();
    EXPECT_EQ(w.PageControl2->tabText(w.PageControl2->currentIndex()), c.tab) << c.address << " / " << c.zones;
  }
}

TEST_F(WindowFrameTest, CreationFillsTheEditsAndPlacesTheWindow) {
  hx::ServerAddress = "paging.example";
  hx::ServerPort = 1234;
  hx::ServerUDPPort = 5678;
  hx::FormSettings.Left = 5000;  // beyond the screen: the designed left stays
  hx::FormSettings.Top = -20;  // the title bar above the screen: brought back onto it
  hx::TfrmMainWin& w = MakeWindow();
  EXPECT_EQ(w.teHalvorixIP->text(), "paging.example");
  EXPECT_EQ(w.teHalvorixPort->text(), "1234");
  EXPECT_EQ(w.teHalvorixUDPPort->text(), "5678");
  EXPECT_EQ(w.pos(), QPoint(206, 0));
  EXPECT_FALSE(w.tmMessageCheck->isActive());
  EXPECT_FALSE(w.ExitRequested());
}

// The same test again in a child process whose offscreen platform has the screens of `config` (a
// platform is chosen when the application starts); true when the child ran it and it passed.
bool PassesWithScreens(const std::string& config) {
  TempDir dir;
  WriteFileBytes(dir.path() / "screens.json", config);
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  const RunResult r = RunProgram(
      {std::filesystem::read_symlink("/proc/self/exe").string(),
       std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
      {{"QT_QPA_PLATFORM", "offscreen:configfile=" + (dir.path() / "screens.json").string()},
       {"HX_SCREENS_CHILD", "1"}},
      (dir.path() / "child.out").string(), std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status && *r.status == 0 && r.output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

TEST_F(WindowFrameTest, SavedCornerOnAnotherScreenComesBackAsSaved) {
  if (std::getenv("HX_SCREENS_CHILD") == nullptr) {
    // Three 1280 x 800 screens side by side, the primary one in the middle; frames of their own, so a
    // frame's corner and its client's differ as under a window manager. The offscreen platform adds its
    // screens in the order of their names, and the first one added is the primary screen.
    const std::string screen = R"("y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})";
    EXPECT_TRUE(PassesWithScreens(R"({"windowFrameMargins":true,"screens":[{"name":"a-middle","x":0,)" + screen +
                                  R"(,{"name":"b-right","x":1280,)" + screen + R"(,{"name":"c-left","x":-1280,)" +
                                  screen + "]}"));
    return;
  }
  ASSERT_EQ(QGuiApplication::screens().size(), 3);
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));
  const std::vector<Placement> cases = {
      {{1500, 150}, {1500, 150}},    // on the right screen
      {{-1000, 150}, {-1000, 150}},  // on the left screen
      {{333, 2}, {333, 2}},          // on the primary screen
      {{4000, 150}, {206, 150}},     // right of every screen: the designed left
      {{-3000, -20}, {0, 0}},        // left of every screen: onto the primary screen's edge
  };
  ExpectPlacements(cases);
}

// A corner that no screen shows comes back on the primary screen where it lies, not where it would be
// if the primary screen began at 0,0 (which here is a spot no screen shows).
TEST_F(WindowFrameTest, SavedCornerOffEveryScreenComesBackOnThePrimaryScreen) {
  if (std::getenv("HX_SCREENS_CHILD") == nullptr) {
    const std::string size = R"("width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})";
    EXPECT_TRUE(PassesWithScreens(R"({"windowFrameMargins":true,"screens":[{"name":"a-primary","x":1280,"y":0,)" +
                                  size + R"(,{"name":"b-second","x":0,"y":200,)" + size + "]}"));
    return;
  }
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(1280, 0, 1280, 800));
  const std::vector<Placement> cases = {
      {{5000, 50}, {1486, 50}},     // right of every screen: the designed left, on the primary screen
      {{-50, 50}, {1280, 50}},      // left of every screen: the primary screen's left edge
      {{100, 50}, {1280, 50}},      // above the second screen
      {{5000, 5000}, {1486, 256}},  // the designed corner, on the primary screen
      {{100, 300}, {100, 300}},     // on the second screen: as saved
  };
  ExpectPlacements(cases);
}

TEST_F(WindowFrameTest, TabMovesThroughEachTabsControlsInOrder) {
  hx::TfrmMainWin& w = ShownWindow();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const std::vector<std::vector<QWidget*>> chains = {
      {w.teHalvorixIP, w.teHalvorixPort, w.teHalvorixUDPPort, w.btnApplyZoneSettings},
      {w.Button2, w.clZones},
  };
  for (const auto& chain : chains) {
    w.PageControl2->setCurrentWidget(chain.front()->parentWidget());
    chain.front()->setFocus();
    for (std::size_t i = 1; i < chain.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), chain[i]) << "step " << i;
    }
  }
}

TEST_F(WindowFrameTest, ShowingSizesTheWindowByTheNotificationBar) {
  hx::TfrmMainWin& w = ShownWindow();
  EXPECT_EQ(w.frameGeometry().size(), QSize(377, 375));
  EXPECT_FALSE(w.InspectorBar1->isVisible());
  EXPECT_TRUE(w.tmMessageCheck->isActive());
  EXPECT_EQ(w.tmMessageCheck->interval(), 100);

  w.hide();
  hx::NotificationsEnabled = true;
  w.show();
  EXPECT_EQ(w.frameGeometry().size(), QSize(482, 375));
  EXPECT_TRUE(w.InspectorBar1->isVisible());
  EXPECT_EQ(w.InspectorBar1->width(), 105);
}

TEST_F(WindowFrameTest, CloseHidesIntoTheTrayAndSavesThePlacement) {
  hx::TfrmMainWin& w = ShownWindow();
  w.move(40, 60);
  QTest::qWait(50);
  const QRect frame = w.frameGeometry();
  w.CloseWindow1->trigger();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.ExitRequested());
  EXPECT_EQ(hx::WindowShowCount, -1);
  EXPECT_EQ(IniValue("Form", "Left"), std::to_string(frame.x()));
  EXPECT_EQ(IniValue("Form", "Top"), std::to_string(frame.y()));
  EXPECT_EQ(IniValue("Form", "Width"), std::to_string(frame.width()));
  EXPECT_EQ(IniValue("Form", "Height"), std::to_string(frame.height()));
  // The timer keeps running while the window lives in the tray.
  EXPECT_TRUE(w.tmMessageCheck->isActive());

  w.ShowCommand();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(hx::WindowShowCount, 0);

  w.Exit1->trigger();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.ExitRequested());
  EXPECT_FALSE(w.tmMessageCheck->isActive());
}

TEST_F(WindowFrameTest, WithoutANotificationAreaCloseMinimisesInstead) {
  hx::NotificationAreaAvailable = [] { return false; };
  hx::TfrmMainWin& w = ShownWindow();
  w.move(40, 60);
  QTest::qWait(50);
  w.CloseWindow1->trigger();
  EXPECT_TRUE(w.isMinimized());
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.ExitRequested());
  EXPECT_EQ(hx::WindowShowCount, 0);  // not hidden into a tray
  EXPECT_EQ(IniValue("Form", "Left"), "40");

  w.Exit1->trigger();
  EXPECT_TRUE(w.ExitRequested());
  EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowFrameTest, ExitFromTheTrayWhileHiddenSavesAndEnds) {
  hx::TfrmMainWin& w = ShownWindow();
  w.close();
  ASSERT_FALSE(w.isVisible());
  std::filesystem::remove(IniPath());
  w.ExitHalvorixPagingStation1->trigger();
  EXPECT_TRUE(w.ExitRequested());
  EXPECT_FALSE(w.tmMessageCheck->isActive());
  EXPECT_EQ(IniValue("Form", "Width"), std::to_string(w.frameGeometry().width()));
}

TEST_F(WindowFrameTest, ExitWhileHiddenEndsTheMessageLoop) {
  hx::TfrmMainWin& w = ShownWindow();
  w.close();
  ASSERT_FALSE(w.isVisible());
  QCoreApplication::sendPostedEvents();  // nothing left over from earlier tests may end the loop
  QTimer::singleShot(0, &w, [&w] { w.ExitHalvorixPagingStation1->trigger(); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // bound: 1 means the loop did not end
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(w.ExitRequested());
}

TEST_F(WindowFrameTest, MinimisedSavesNothingAndMaximisedOnlyTheStatus) {
  hx::TfrmMainWin& w = ShownWindow();
  hx::FormSettings = hx::TFormSettings{0, 11, 12, 13, 14};
  w.setWindowState(Qt::WindowMinimized);
  std::filesystem::remove(IniPath());
  w.close();
  EXPECT_FALSE(std::filesystem::exists(IniPath()));
  EXPECT_EQ(hx::FormSettings.Left, 11);

  w.ShowCommand();
  w.setWindowState(Qt::WindowMaximized);
  w.close();
  EXPECT_EQ(hx::FormSettings.Status, 1);
  EXPECT_EQ(hx::FormSettings.Left, 11);
  EXPECT_EQ(hx::FormSettings.Height, 14);
  EXPECT_EQ(IniValue("Form", "Status"), "1");
}

TEST_F(WindowFrameTest, TimerKeepsTickingUntilTheProgramEnds) {
  hx::TfrmMainWin& w = ShownWindow();
  QSignalSpy ticks(w.tmMessageCheck, &QTimer::timeout);
  EXPECT_TRUE(Eventually([&] { return ticks.count() >= 3; }));  // each tick switches it off and on again
  EXPECT_TRUE(w.tmMessageCheck->isActive());
  w.Exit1Click();
  QTest::qWait(250);
  EXPECT_FALSE(w.tmMessageCheck->isActive());
}

TEST_F(WindowFrameTest, EndOfSessionHidesSavesAndLetsTheNextCloseExit) {
  hx::TfrmMainWin& w = ShownWindow();
  std::filesystem::remove(IniPath());
  w.QueryEndSession();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.ExitRequested());
  EXPECT_TRUE(std::filesystem::exists(IniPath()));
}

TEST_F(WindowFrameTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry) {
  const std::string entry = hx::AutostartEntryPath(hx::kAutostartEntryName);
  hx::AutoStartFlag = true;
  hx::TfrmMainWin& w = MakeWindow();
  EXPECT_TRUE(w.StartHalvorixonStartup1->isChecked());
  const std::string text = ReadFileBytes(entry);
  EXPECT_NE(text.find("Exec=\"/opt/halvorix/halvorix-paging\" startup"), std::string::npos) << text;
  EXPECT_EQ(IniValue("Main", "AutoStart"), "1");

  w.StartHalvorixonStartup1->trigger();
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(w.StartHalvorixonStartup1->isChecked());
  EXPECT_FALSE(hx::AutoStartFlag.load());
  EXPECT_EQ(IniValue("Main", "AutoStart"), "0");

  w.StartHalvorixonStartup1->trigger();
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(w.StartHalvorixonStartup1->isChecked());
  EXPECT_EQ(IniValue("Main", "AutoStart"), "1");

  // Created with the setting off: the entry goes, and the settings file is written at creation.
  hx::AutoStartFlag = false;
  std::filesystem::remove(IniPath());
  hx::TfrmMainWin& off = MakeWindow();
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(off.StartHalvorixonStartup1->isChecked());
  EXPECT_EQ(IniValue("Main", "AutoStart"), "0");
  EXPECT_TRUE(Warnings().empty());
}

// The entries a copy of the program at /opt/halvorix (the fixture's program) and another copy write.
std::string EntryOf(const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=Halvorix Paging Station\nExec=\"" + program +
         "\" startup\nX-GNOME-Autostart-enabled=true\n";
}
const std::string kThisCopysEntry = EntryOf("/opt/halvorix/halvorix-paging");

// The entry has one name for every copy of the program: a start leaves another copy's entry (or anything
// else that stands there) as it is, whether the setting is on or off (scripts/run starts its copy with
// it off), and the item is ticked only while an entry that starts this copy stands there. The operator's
// tick asks for this copy, so it replaces another copy's entry. The entry of a copy since deleted starts
// nothing: a start treats it as this copy's own.
TEST_F(WindowFrameTest, AStartLeavesAnotherCopysEntryAlone) {
  const std::string entry = hx::AutostartEntryPath(hx::kAutostartEntryName);
  std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
  const std::filesystem::path installed = app_dir.path() / "installed" / "halvorix-paging";
  std::filesystem::create_directories(installed.parent_path());
  WriteFileBytes(installed, "#!/bin/sh\n");
  const std::string kInstalledCopysEntry = EntryOf(installed.string());
  const std::string kDeletedCopysEntry = EntryOf((app_dir.path() / "deleted" / "halvorix-paging").string());
  struct Case {
    const char* what;
    bool on;
    std::string before;
    std::optional<std::string> after;  // nullopt: no entry
    bool ticked;
  };
  const Case cases[] = {
      {"another copy's entry, setting off", false, kInstalledCopysEntry, kInstalledCopysEntry, false},
      {"another copy's entry, setting on", true, kInstalledCopysEntry, kInstalledCopysEntry, false},
      {"a deleted copy's entry, setting on", true, kDeletedCopysEntry, kThisCopysEntry, true},
      {"a deleted copy's entry, setting off", false, kDeletedCopysEntry, std::nullopt, false},
      {"an entry without a command, setting on", true, "[Desktop Entry]\nName=x\n", "[Desktop Entry]\nName=x\n",
       false},
      {"this copy's entry, setting off", false, "[Desktop Entry]\nExec=/opt/halvorix/halvorix-paging\n", std::nullopt,
       false},
      {"this copy's entry, setting on", true, "[Desktop Entry]\nExec=/opt/halvorix/halvorix-paging\n", kThisCopysEntry,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(entry, c.before);
    hx::AutoStartFlag = c.on;
    hx::TfrmMainWin& w = MakeWindow();
    if (c.after) {
      EXPECT_EQ(ReadFileBytes(entry), *c.after);
    } else {
      EXPECT_FALSE(std::filesystem::exists(entry));
    }
    EXPECT_EQ(w.StartHalvorixonStartup1->isChecked(), c.ticked);
    EXPECT_EQ(hx::AutoStartFlag.load(), c.ticked);
    EXPECT_EQ(IniValue("Main", "AutoStart"), c.ticked ? "1" : "0");
  }

  // The operator ticks the item while another copy's entry stands there: now this copy starts.
  WriteFileBytes(entry, kInstalledCopysEntry);
  hx::AutoStartFlag = false;
  hx::TfrmMainWin& w = MakeWindow();
  ASSERT_FALSE(w.StartHalvorixonStartup1->isChecked());
  w.StartHalvorixonStartup1->trigger();
  EXPECT_EQ(ReadFileBytes(entry), kThisCopysEntry);
  EXPECT_TRUE(w.StartHalvorixonStartup1->isChecked());
  // Another copy's entry put there meanwhile: unticking this copy's item leaves it alone.
  WriteFileBytes(entry, kInstalledCopysEntry);
  w.StartHalvorixonStartup1->trigger();
  EXPECT_EQ(ReadFileBytes(entry), kInstalledCopysEntry);
  EXPECT_FALSE(w.StartHalvorixonStartup1->isChecked());
  EXPECT_EQ(IniValue("Main", "AutoStart"), "0");
  EXPECT_TRUE(Warnings().empty());
}

// Points XDG_CONFIG_HOME elsewhere for one test and puts the old value back after.
class ConfigHomeOverride {
 public:
  ConfigHomeOverride() : saved_(std::getenv("XDG_CONFIG_HOME")) {}
  ~ConfigHomeOverride() { setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  void Set(const std::filesystem::path& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  ConfigHomeOverride(const ConfigHomeOverride&) = delete;
  ConfigHomeOverride& operator=(const ConfigHomeOverride&) = delete;

 private:
  std::string saved_;
};

// A config folder whose entry path is a few characters short of the system's path limit: an entry can
// stand there, but the new file written beside it (its path 7 characters longer) cannot.
std::filesystem::path ConfigFolderAtThePathLimit(const std::filesystem::path& base) {
  const std::string tail = "/autostart/halvorix-paging-station.desktop";
  std::filesystem::path folder = base;
  while (folder.string().size() + tail.size() < 4090) {
    const std::size_t room = 4090 - folder.string().size() - tail.size() - 1;
    folder /= std::string(std::min<std::size_t>(200, std::max<std::size_t>(room, 1)), 'd');
  }
  std::filesystem::create_directories(folder / "autostart");
  return folder;
}

// An entry that cannot be written or deleted is named with its path and the reason, and the menu item and
// the setting then say whether an entry is there: at creation (every start) and from the menu.
TEST_F(WindowFrameTest, AnEntryThatCannotBeWrittenIsNamedAndTheSettingFollowsWhatIsThere) {
  ConfigHomeOverride config;
  const std::string prefix = "Unable to ";
  const std::string entry_name = " the login-start entry \"Halvorix Paging Station\" at ";
  struct Case {
    const char* what;
    bool on;                                           // the setting at creation
    std::function<std::filesystem::path()> arrange;    // the config folder
    std::string action, reason;
    bool entry_stays;
  };
  const std::filesystem::path base = app_dir.path() / "cases";
  // Read-only folders mounted for a case: gone before the next case, and at the end whatever happens.
  std::vector<std::filesystem::path> mounted;
  struct Unmount {
    std::vector<std::filesystem::path>& folders;
    void Now() {
      for (const auto& folder : folders) ::umount2(folder.c_str(), MNT_DETACH);
      folders.clear();
    }
    ~Unmount() { Now(); }
  } unmount{mounted};
  const Case cases[] = {
      {"turning on, a file where a folder must go", true,
       [&] {
         WriteFileBytes(base / "file", "not a folder");
         return base / "file" / "config";
       },
       "write", "Not a directory", false},
      {"turning on, an old entry that cannot be replaced", true,
       [&] {
         const std::filesystem::path folder = ConfigFolderAtThePathLimit(base);
         WriteFileBytes(folder / "autostart" / "halvorix-paging-station.desktop", kThisCopysEntry);
         return folder;
       },
       "write", "File name too long", true},
      {"turning off, this copy's entry in a folder that cannot be written", false,
       [&] {
         const std::filesystem::path folder = base / "config" / "autostart";
         std::filesystem::create_directories(folder);
         if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=65536") != 0) return std::filesystem::path();
         mounted.push_back(folder);
         WriteFileBytes(folder / "halvorix-paging-station.desktop", kThisCopysEntry);
         if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return std::filesystem::path();
         return base / "config";
       },
       "delete", "Read-only file system", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unmount.Now();
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    const std::filesystem::path folder = c.arrange();
    if (folder.empty()) {
      // Only the superuser can mount a folder read-only; nothing else keeps it from deleting a file.
      std::printf("skipped \"%s\": no read-only folder can be made here (%s)\n", c.what, std::strerror(errno));
      continue;
    }
    config.Set(folder);
    const std::string entry = hx::AutostartEntryPath(hx::kAutostartEntryName);
    presenter->shown.clear();
    hx::AutoStartFlag = c.on;
    hx::TfrmMainWin& w = MakeWindow();
    EXPECT_EQ(Warnings(), (std::vector<QString>{QString::fromStdString(prefix + c.action + entry_name + entry + ": " +
                                                                          c.reason)}));
    EXPECT_EQ(w.StartHalvorixonStartup1->isChecked(), c.entry_stays);
    EXPECT_EQ(hx::AutoStartFlag.load(), c.entry_stays);
    EXPECT_EQ(IniValue("Main", "AutoStart"), c.entry_stays ? "1" : "0");
  }

  // From the menu: the item is ticked by the trigger, and unticked again since no entry could be made.
  unmount.Now();
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  config.Set(base / "config");
  hx::AutoStartFlag = false;
  hx::TfrmMainWin& w = MakeWindow();
  WriteFileBytes(base / "config", "not a folder");
  presenter->shown.clear();
  w.StartHalvorixonStartup1->trigger();
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_TRUE(Warnings()[0].endsWith(": Not a directory")) << Warnings()[0].toStdString();
  EXPECT_FALSE(w.StartHalvorixonStartup1->isChecked());
  EXPECT_FALSE(hx::AutoStartFlag.load());
  EXPECT_EQ(IniValue("Main", "AutoStart"), "0");
}

// The help windows open now.
std::vector<QDialog*> HelpWindows() {
  std::vector<QDialog*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == "Halvorix Paging Station Help") {
      found.push_back(dialog);
    }
  }
  return found;
}

TEST_F(WindowFrameTest, HelpShowsTheFileBesideTheProgramOrInstalledAndWarnsWithoutIt) {
  struct Case {
    const char* program;  // the executable, under the test's folder
    const char* help;     // where its help file is looked for
  };
  const Case cases[] = {
      {"run/halvorix-paging", "run/hxpaging.html"},  // a build folder or a copy such as scripts/run's
      {"usr/bin/halvorix-paging", "usr/share/halvorix-paging/hxpaging.html"},  // installed
  };
  const auto put = [](const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
  };
  // What makes a program folder an installed one: the menu entry installing lays out beside it.
  put(app_dir.path() / "usr/share/applications/halvorix-paging.desktop", "[Desktop Entry]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string help = app_dir.str() + c.help;
    hx::ExeFileName = app_dir.str() + c.program;
    hx::TfrmMainWin& w = MakeWindow();
    presenter->shown.clear();
    w.Contents1->trigger();
    EXPECT_EQ(Warnings(), (std::vector<QString>{QString::fromStdString("Unable to find help file: " + help)}));
    EXPECT_TRUE(HelpWindows().empty());

    put(help, "<h2>SYNOPSIS</h2><p><b>halvorix-paging</b> [<b>startup</b>]</p>");
    w.Contents1->trigger();
    w.Contents1->trigger();  // again: the same window, to the front
    const std::vector<QDialog*> shown = HelpWindows();
    ASSERT_EQ(shown.size(), 1u);
    auto* text = shown[0]->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "SYNOPSIS\nhalvorix-paging [startup]");
    EXPECT_EQ(Warnings().size(), 1u);
    shown[0]->close();
  }
}

}  // namespace
}  // namespace hxtest

