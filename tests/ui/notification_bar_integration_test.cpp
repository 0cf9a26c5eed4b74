// Fetching the notification bar from the stand-in server: the list, the icons saved in the program
// folder, the rebuilt bar and the window's size; icons that do not come, bitmaps that are missing,
// and names that must not become file names.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "session/program_end.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

namespace fs = std::filesystem;

const std::string kRed = BmpBytes(Qt::red);
const std::string kGreen = BmpBytes(Qt::green, 48);
const std::string kBlue = BmpBytes(Qt::blue);

std::vector<Notification> ThreeDemo() { return {{"Fire", kRed}, {"Lockdown", kGreen}, {"Weather", kBlue}}; }

class NotificationBarTest : public NotificationFixture {};

TEST_F(NotificationBarTest, ShowingFetchesTheListSavesTheIconsAndRebuildsTheBar) {
  const int before = LogCount("Getting notifications from server");
  StartWith(ThreeDemo());
  hx::TfrmMainWin& w = ShownWindow();
  hx::TNotificationBar& bar = *w.InspectorBar1;

  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.width(), 105);
  EXPECT_EQ(bar.PanelCaption(), "Notifications");
  EXPECT_EQ(Captions(bar), (std::vector<std::string>{"Fire", "Lockdown", "Weather"}));
  EXPECT_EQ(Pictures(bar), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, false, false}));
  for (int i = 0; i < bar.ItemCount(); ++i) EXPECT_EQ(bar.ItemHeight(i), 64);
  EXPECT_EQ(bar.Style(), hx::TInspectorBarStyle::esOffice2003Silver);  // the version query says 8 here
  EXPECT_EQ(bar.Colors().SelectionColor, QColor(255, 0, 0));
  EXPECT_EQ(bar.Colors().HoverIconColorTo, QColor(247, 192, 91));
  EXPECT_TRUE(bar.Colors().HoverFullWidth);
  // The files hold exactly the server's bytes, named after the notifications.
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), kRed);
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Lockdown.bmp"), kGreen);
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Weather.bmp"), kBlue);
  EXPECT_EQ(w.frameGeometry().size(), QSize(482, 375));  // 3 x 55 + 200 is raised to 375
  EXPECT_TRUE(LogReaches("Getting notifications from server", before + 1));

  // An enable push fetches again: a new icon replaces the file whole, a new name is added, and the
  // window grows with the real count.
  const std::string bigger = BmpBytes(Qt::yellow, 64);
  server->SetNotifications({{"Fire", bigger}, {"Lockdown", kGreen}, {"Weather", kBlue}, {"Flood", kBlue}});
  bar.SetItemSelected(0, true);
  server->PushEnableNotification();
  ASSERT_TRUE(Eventually([&] { return bar.ItemCount() == 4; }));
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), bigger);
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, false, false, false}));  // a rebuilt bar has none
  EXPECT_EQ(w.frameGeometry().size(), QSize(482, 420));
  EXPECT_TRUE(w.tmMessageCheck->isActive());
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(NotificationBarTest, SavingTheIconsRemovesTemporaryFilesAnEarlierRunLeftBehind) {
  StartWith(ThreeDemo());
  // As a run ended between writing an icon's temporary file and renaming it leaves them.
  const std::vector<std::string> leftovers = {".hx-save-4194301-1.tmp", ".hx-save-4194301-2.tmp", ".hx-save-77-12.tmp"};
  for (const std::string& name : leftovers) WriteFileBytes(ProgramFolder() / name, "half an icon");
  WriteFileBytes(ProgramFolder() / "notes.tmp", "not the program's");
  ShownWindow();
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(ProgramFolder() / name)) << name;
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "notes.tmp"), "not the program's");
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), kRed);
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Weather.bmp"), kBlue);
}

TEST_F(NotificationBarTest, WindowHeightFollowsTheRealCount) {
  const int screen = QGuiApplication::primaryScreen()->geometry().height();
  struct Case {
    std::size_t count;
    int height;
  };
  // From the two shown at start: each case's count differs from the one before, so each is a rebuilt bar.
  const Case cases[] = {{0, 375}, {4, 420}, {20, std::min(1300, screen - 50)}};
  StartWith({{"A", kRed}, {"B", kRed}});
  hx::TfrmMainWin& w = ShownWindow();
  ASSERT_EQ(w.InspectorBar1->ItemCount(), 2);
  for (const Case& c : cases) {
    std::vector<Notification> list;
    for (std::size_t i = 0; i < c.count; ++i) list.push_back({std::string("N").append(std::to_string(i)), kRed});
    server->SetNotifications(list);
    const std::size_t fetched = RequestCount("GETEMERGENCYALERTLIST");
    server->PushEnableNotification();
    // The fetch runs off the window's thread; a later tick rebuilds the bar and sizes the window.
    // The bar is shown even when it is empty, while notifications are enabled.
    EXPECT_TRUE(Eventually([&] {
      return RequestCount("GETEMERGENCYALERTLIST") == fetched + 1 &&
             w.InspectorBar1->ItemCount() == static_cast<int>(c.count) && w.InspectorBar1->isVisible() &&
             w.frameGeometry().size() == QSize(482, c.height);
    })) << c.count << ": " << w.InspectorBar1->ItemCount() << " items, height " << w.frameGeometry().height();
  }
}

TEST_F(NotificationBarTest, AfterAnIconThatNeverComesNoFurtherIconIsAskedFor) {
  const std::string line = "No icon from server for \"Lockdown\": the 1 remaining notification icons are not asked for";
  const int before = LogCount(line);
  // Weather's picture from an earlier fetch stays and is shown.
  WriteFileBytes(ProgramFolder() / "Weather.bmp", kGreen);
  StartWith({});
  std::optional<ScriptedIconReplies> script(std::in_place, *server, ThreeDemo(), std::set<int>{1});
  hx::TfrmMainWin& w = ShownWindow();  // the second icon's wait runs out (about two seconds)
  script.reset();

  // One wait for the whole fetch: the third icon is not asked for.
  EXPECT_EQ(RequestCount("GETEMERGENCYALERTICON"), 2u);
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), kRed);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "Lockdown.bmp"));
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Weather.bmp"), kGreen);
  EXPECT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire", "Lockdown", "Weather"}));
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(Warnings().empty());
  FlushLog();
  EXPECT_EQ(LogCount(line), before + 1);
}

// The first icon of a fetch is answered after its wait has ended: the next fetch does not take it for
// the icon it asks for, so every picture is its own notification's again.
TEST_F(NotificationBarTest, ALateIconCostsOnlyTheFetchItWasLateFor) {
  using namespace std::chrono_literals;
  const std::vector<Notification> three = {{"N0", kRed}, {"N1", kGreen}, {"N2", kBlue}};
  StartWith(three);
  ShownWindow();
  ServerConfig state;
  state.notifications = three;
  server->SetRepliesEnabled(false);
  {
    LateReply list(*server, "GETEMERGENCYALERTLIST", ServerReplyBytes(state, "PAGING", "GETEMERGENCYALERTLIST"), 0ms);
    LateReply icon(*server, "GETEMERGENCYALERTICON",
                   ServerReplyBytes(state, "PAGING", "GETEMERGENCYALERTICON", "N0"), 2500ms);
    server->PushEnableNotification();  // the timer's fetch waits N0's icon out and asks for no more
    ASSERT_TRUE(Eventually([&] { return icon.Sent(); }, 15s));
  }
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->hxlist.Count() == 1; })) << "the late icon never came";
  for (const Notification& n : three) fs::remove(ProgramFolder() / (n.name + ".bmp"));

  server->SetRepliesEnabled(true);
  server->PushEnableNotification();  // the next rebuild
  ASSERT_TRUE(Eventually([&] { return fs::exists(ProgramFolder() / "N2.bmp"); }, 15s));
  for (const Notification& n : three) EXPECT_EQ(ReadFileBytes(ProgramFolder() / (n.name + ".bmp")), n.icon) << n.name;
  EXPECT_EQ(hx::PagingThread->hxlist.Count(), 0u);
}

// "Apply Settings" to another server: the new connection's server is asked whether it has
// notifications and for its list, and the bar shows its notifications or hides.
TEST_F(NotificationBarTest, AnotherServerReplacesTheOldServersNotifications) {
  struct Case {
    bool enabled;
    std::vector<std::string> captions;
    QSize size;
  };
  for (const Case& c : {Case{true, {"B-Flood", "B-Quake"}, QSize(482, 375)}, Case{false, {"A-Fire"}, QSize(377, 375)}}) {
    SCOPED_TRACE(c.enabled);
    StartWith({{"A-Fire", kRed}});
    hx::TfrmMainWin& w = ShownWindow();
    ASSERT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"A-Fire"}));
    ServerConfig config;
    config.notifications = {{"B-Flood", kGreen}, {"B-Quake", kBlue}};
    config.notifications_enabled = c.enabled;
    PagingServer b(config);
    w.teHalvorixPort->setText(QString::number(b.TcpPort()));
    w.btnApplyZoneSettings->click();
    EXPECT_TRUE(Eventually([&] {
      return Captions(*w.InspectorBar1) == c.captions && w.InspectorBar1->isVisible() == c.enabled &&
             w.frameGeometry().size() == c.size;
    }, std::chrono::seconds(15)));
    EXPECT_EQ(b.ConnectionsAccepted(), 1u);
    TearDown();
    SetUp();
  }
}

TEST_F(NotificationBarTest, EmptyIconsAreSavedAndUnreadableBitmapsLoggedOnceEach) {
  const auto line = [this](const std::string& name, const std::string& why) {
    return "Error loading notifications: Cannot open file \"" + ProgramFolder().string() + "/" + name + ".bmp\": " + why;
  };
  const std::string lines[] = {line("Gas", "the file is empty"), line("Smoke", "Unable to read image data"),
                               line("Ash", "")};
  std::vector<int> before;
  for (const std::string& l : lines) before.push_back(LogCount(l));
  // Gas's icon comes empty (saved as it came: the file is empty), Smoke's holds no bitmap at all,
  // and Ash's never comes (no file).
  const std::vector<Notification> list{{"Fire", kRed}, {"Gas", ""}, {"Smoke", "not a bitmap"}, {"Ash", kBlue}};
  StartWith({});
  std::optional<ScriptedIconReplies> script(std::in_place, *server, list, std::set<int>{3});
  hx::TfrmMainWin& w = ShownWindow();
  script.reset();
  EXPECT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire", "Gas", "Smoke", "Ash"}));
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{true, false, false, false}));
  ASSERT_TRUE(fs::exists(ProgramFolder() / "Gas.bmp"));
  EXPECT_EQ(fs::file_size(ProgramFolder() / "Gas.bmp"), 0u);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "Ash.bmp"));
  FlushLog();
  for (std::size_t i = 0; i < std::size(lines); ++i) EXPECT_EQ(LogCount(lines[i]), before[i] + 1) << lines[i];

  // An empty icon later replaces the picture saved earlier: the bar shows what the server sent.
  const int fire_before = LogCount(line("Fire", "the file is empty"));
  server->SetNotifications({{"Fire", ""}});
  server->PushEnableNotification();
  ASSERT_TRUE(Eventually([&] { return w.InspectorBar1->ItemCount() == 1; }));
  EXPECT_EQ(fs::file_size(ProgramFolder() / "Fire.bmp"), 0u);
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{false}));
  EXPECT_TRUE(LogReaches(line("Fire", "the file is empty"), fire_before + 1));
}

TEST_F(NotificationBarTest, UnsafeNamesWriteNothingAndShowWithoutAPicture) {
  const std::string too_long(300, 'n');  // a valid name the file system cannot hold
  struct Case {
    std::string name;
    fs::path must_not_exist;
  };
  const Case cases[] = {
      {"../x", {}},  // checked below: a file stands there already
      {"a/b", ProgramFolder() / "a"},
      {"", ProgramFolder() / ".bmp"},
      {"..", ProgramFolder() / "...bmp"},
  };
  std::vector<Notification> list{{"Fire", kRed}};
  std::vector<std::string> captions{"Fire"};
  std::vector<int> before;
  for (const Case& c : cases) {
    list.push_back({c.name, kBlue});
    captions.push_back(c.name);
    before.push_back(LogCount("Notification icon not saved: \"" + c.name + "\" is not a safe file name"));
  }
  list.push_back({too_long, kBlue});
  captions.push_back(too_long);
  const int unsaved = LogCount("Unable to save notification icon " + ProgramFolder().string() + "/" + too_long);
  // A picture standing where "../x" points is neither replaced nor shown.
  const fs::path outside = ProgramFolder().parent_path() / "x.bmp";
  WriteFileBytes(outside, kRed);

  StartWith(list);
  hx::TfrmMainWin& w = ShownWindow();
  EXPECT_EQ(Captions(*w.InspectorBar1), captions);
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), kRed);
  for (const Case& c : cases) {
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(c.must_not_exist)) << c.name;
    }
  }
  EXPECT_EQ(ReadFileBytes(outside), kRed);
  // Unsafe names are not even asked for; the name that cannot be saved is.
  EXPECT_EQ(RequestCount("GETEMERGENCYALERTICON"), 2u);
  FlushLog();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(LogCount("Notification icon not saved: \"" + cases[i].name + "\" is not a safe file name"), before[i] + 1)
        << cases[i].name;
  }
  EXPECT_EQ(LogCount("Unable to save notification icon " + ProgramFolder().string() + "/" + too_long), unsaved + 1);

  // The same list fetched by the timer leaves the timer running.
  server->PushEnableNotification();
  ASSERT_TRUE(Eventually([&] { return RequestCount("GETEMERGENCYALERTLIST") == 2; }));
  EXPECT_TRUE(Eventually([&] { return w.tmMessageCheck->isActive(); }));
  EXPECT_EQ(Captions(*w.InspectorBar1), captions);
}

TEST_F(NotificationBarTest, NoReplyToTheListWarnsAndKeepsBarAndFiles) {
  const int before = LogCount("Unable to get notification list: No response");
  StartWith(ThreeDemo());
  hx::TfrmMainWin& w = ShownWindow();
  server->SetRepliesEnabled(false);
  server->SetNotifications({});
  server->PushEnableNotification();
  ASSERT_TRUE(Eventually([&] { return !Warnings().empty(); }));
  EXPECT_EQ(Warnings().front(), "Warning: Unable to get notification list: No Response");
  EXPECT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire", "Lockdown", "Weather"}));
  EXPECT_TRUE(fs::exists(ProgramFolder() / "Fire.bmp"));
  EXPECT_TRUE(LogReaches("Unable to get notification list: No response", before + 1));
  EXPECT_TRUE(Eventually([&] { return w.tmMessageCheck->isActive(); }));
}

TEST_F(NotificationBarTest, NoBoxWhenTheProgramsEndCutTheListWaitShort) {
  StartWith(ThreeDemo());
  hx::TfrmMainWin& w = ShownWindow();
  const int before = LogCount("Unable to get notification list: No response");
  server->SetRepliesEnabled(false);
  hx::RequestProgramEnd();
  w.GetNotificationList();
  hx::ClearProgramEnd();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(LogReaches("Unable to get notification list: No response", before + 1));
  EXPECT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire", "Lockdown", "Weather"}));
}

}  // namespace
}  // namespace hxtest
