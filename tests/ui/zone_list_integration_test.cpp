// The "Selected Zones" tab against the stand-in server: listing, re-ticking the saved selection,
// saving every tick at once, a refresh with the server gone, a list without end, the program's end.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "session/program_end.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "session/zone_list_reply.h"
#include "ui/support/window_fixture.h"
#include "ui/zone_selection.h"

namespace hxtest {
namespace {

std::vector<std::string> Entries(const QListWidget& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.count(); ++i) names.push_back(list.item(i)->text().toStdString());
  return names;
}

std::vector<bool> Ticks(const QListWidget& list) {
  std::vector<bool> ticks;
  for (int i = 0; i < list.count(); ++i) ticks.push_back(list.item(i)->checkState() == Qt::Checked);
  return ticks;
}

const std::vector<Zone> kLobbyYardOffice = {{"1", "Lobby"}, {"2", "Yard"}, {"3", "Office"}};

class ZoneListTest : public WindowFixture {
 protected:
  // Each case of a table starts from a new window, session and server.
  void Fresh() {
    TearDown();
    SetUp();
  }
  // A shown window on the zones tab with the server's zones listed.
  hx::TfrmMainWin& ListedWindow(std::vector<Zone> zones, const std::string& saved) {
    StartServer(std::move(zones));
    StartSession();
    hx::SelectedZoneNames = saved;
    hx::TfrmMainWin& w = MakeWindow();
    w.PageControl2->setCurrentWidget(w.TabSheet4);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.GetZoneList();
    return w;
  }
};

TEST_F(ZoneListTest, SavedSelectionIsTickedAgain) {
  struct Case {
    const char* name;
    std::vector<Zone> zones;
    std::string saved;
    std::vector<bool> ticks;
  };
  const Case cases[] = {
      {"two of three", kLobbyYardOffice, "Yard,Office", {false, true, true}},
      {"letter case counts", kLobbyYardOffice, "lobby", {false, false, false}},
      {"duplicates are both ticked", {{"1", "Lobby"}, {"2", "Lobby"}, {"3", "Yard"}}, "Lobby", {true, true, false}},
      {"a name with a comma", {{"1", "Hall"}, {"2", "Hall, East"}, {"3", "Yard"}}, "Hall\\, East", {false, true, false}},
      // Older versions wrote the comma unescaped: the name is still not ticked in pieces.
      {"a name with a comma, older", {{"1", "Hall"}, {"2", "Hall, East"}, {"3", "Yard"}}, "Hall, East", {false, true, false}},
      {"a trailing comma ticks empty names", {{"1", ""}, {"2", "Yard"}, {"3", "Gate"}}, "Yard,", {true, true, false}},
      // Saved without the mark of this version: two listed zones, not the third one their names spell.
      {"two ticks beside their joined name", {{"1", "Hall A"}, {"2", "Hall B"}, {"3", "Hall A,Hall B"}},
       "Hall A,Hall B", {true, true, false}},
      {"nothing saved", kLobbyYardOffice, "", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hx::TfrmMainWin& w = ListedWindow(c.zones, c.saved);
    EXPECT_EQ(Ticks(*w.clZones), c.ticks);
    // Ticks the program sets are not the operator's: the saved text stays as it was.
    EXPECT_EQ(hx::SelectedZoneNames.Get(), c.saved);
    EXPECT_TRUE(Warnings().empty());
    Fresh();
  }
}

TEST_F(ZoneListTest, ListShowsTheServersZonesInOrderAndLogs) {
  const int before = LogCount("Getting zones from server");
  hx::TfrmMainWin& w = ListedWindow(kLobbyYardOffice, "Yard,Office");
  EXPECT_EQ(Entries(*w.clZones), (std::vector<std::string>{"Lobby", "Yard", "Office"}));
  ASSERT_EQ(w.zonelist.size(), 3u);
  EXPECT_EQ(w.zonelist[2].zoneid, "3");
  EXPECT_TRUE(LogReaches("Getting zones from server", before + 1));

  // A zone the server no longer lists stays saved; a new reply of 0 zones empties the list.
  server->SetZones({{"2", "Yard"}});
  w.GetZoneList();
  EXPECT_EQ(Entries(*w.clZones), (std::vector<std::string>{"Yard"}));
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{true}));
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Yard,Office");
  server->SetZones({});
  w.GetZoneList();
  EXPECT_EQ(w.clZones->count(), 0);
}

TEST_F(ZoneListTest, EveryTickSavesTheSettingsFileAtOnce) {
  hx::TfrmMainWin& w = ListedWindow(kLobbyYardOffice, "");
  ClickCheckBox(w.clZones, 1);
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Yard");
  EXPECT_EQ(IniValue("Main", "selectedzones"), "Yard");
  ClickCheckBox(w.clZones, 0);
  EXPECT_EQ(IniValue("Main", "selectedzones"), "Lobby,Yard");
  ClickCheckBox(w.clZones, 0);
  ClickCheckBox(w.clZones, 1);
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{false, false, false}));
  // Unticking the last one stores empty text, and the file is still written.
  EXPECT_EQ(IniValue("Main", "selectedzones"), "");
}

TEST_F(ZoneListTest, ANameWithACommaIsTickedAgainAfterARestart) {
  hx::TfrmMainWin& w = ListedWindow({{"1", "Hall"}, {"2", "Hall, East"}, {"3", "Yard"}}, "");
  ClickCheckBox(w.clZones, 1);
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Hall\\, East");
  EXPECT_EQ(IniValue("Main", "selectedzones"), "Hall\\, East");
  // As the next start reads it.
  hx::SelectedZoneNames = "";
  ASSERT_TRUE(hx::ReadIniSettings());
  w.GetZoneList();
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{false, true, false}));
}

// Two ticked zones whose names, joined by a comma, are a third listed zone: after a restart the two
// are ticked again, not the third, also once the server no longer lists one of the two.
TEST_F(ZoneListTest, TwoTickedZonesComeBackAsThemselvesAfterARestart) {
  hx::TfrmMainWin& w = ListedWindow({{"1", "Hall A"}, {"2", "Hall B"}, {"3", "Hall A,Hall B"}}, "");
  ClickCheckBox(w.clZones, 0);
  ClickCheckBox(w.clZones, 1);
  EXPECT_EQ(IniValue("Main", "selectedzones"), "Hall A,Hall B");  // as every version writes two ticks
  EXPECT_EQ(IniValue("Main", "selectedzonesescaped"), "1");
  // As the next start reads it.
  hx::SelectedZoneNames = "";
  hx::SelectedZoneNamesEscaped = false;
  ASSERT_TRUE(hx::ReadIniSettings());
  w.GetZoneList();
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{true, true, false}));
  server->SetZones({{"1", "Hall A"}, {"3", "Hall A,Hall B"}});
  w.GetZoneList();
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{true, false}));
  EXPECT_EQ(IniValue("Main", "selectedzones"), "Hall A,Hall B");
}

TEST_F(ZoneListTest, RefreshWithTheServerGoneWarnsAndKeepsTheList) {
  hx::TfrmMainWin& w = ListedWindow(kLobbyYardOffice, "Yard");
  const int before = LogCount("Unable to list zones: No response");
  server.reset();
  QTest::mouseClick(w.Button2, Qt::LeftButton);
  EXPECT_EQ(Warnings(), (std::vector<QString>{"Warning: Unable to list zones: No Response"}));
  EXPECT_EQ(Entries(*w.clZones), (std::vector<std::string>{"Lobby", "Yard", "Office"}));
  EXPECT_EQ(Ticks(*w.clZones), (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(LogReaches("Unable to list zones: No response", before + 1));
}

// The zone list answered after the wait for it ended: "Refresh List" then shows what the server lists
// now, not the late answer.
TEST_F(ZoneListTest, ALateListDoesNotAnswerTheNextRefresh) {
  using namespace std::chrono_literals;
  hx::TfrmMainWin& w = ListedWindow(kLobbyYardOffice, "");
  ServerConfig late_state;
  late_state.zones = {{"7", "Late-Lobby"}, {"8", "Late-Yard"}};
  server->SetRepliesEnabled(false);
  {
    LateReply late(*server, "LISTZONES", ServerReplyBytes(late_state, "PAGING", "LISTZONES"), 2500ms);
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(Warnings(), (std::vector<QString>{"Warning: Unable to list zones: No Response"}));
    ASSERT_TRUE(Eventually([&] { return late.Sent(); }, 10s));
  }
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->hxlist.Count() == 1; })) << "the late list never came";
  server->SetZones({{"4", "Fresh-Hall"}});
  server->SetRepliesEnabled(true);
  QTest::mouseClick(w.Button2, Qt::LeftButton);
  EXPECT_EQ(Entries(*w.clZones), (std::vector<std::string>{"Fresh-Hall"}));
  EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(ZoneListTest, ALongListKeepsTheFirstHundredThousandZonesAndLogsTheRest) {
  std::vector<Zone> zones;
  for (std::size_t i = 0; i < hx::kMaxZones + 3; ++i) zones.push_back({std::to_string(i), std::string("Z").append(std::to_string(i))});
  const std::string line = "Zone list too long: 3 zones dropped after the first 100000";
  const int before = LogCount(line);
  hx::TfrmMainWin& w = ListedWindow(std::move(zones), "");
  ASSERT_EQ(w.clZones->count(), static_cast<int>(hx::kMaxZones));
  EXPECT_EQ(w.zonelist.size(), hx::kMaxZones);
  EXPECT_EQ(w.clZones->item(static_cast<int>(hx::kMaxZones) - 1)->text().toStdString(), "Z99999");
  EXPECT_TRUE(LogReaches(line, before + 1));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ZoneListTest, NoWarningBoxWhenTheProgramsEndCutTheWaitShort) {
  hx::TfrmMainWin& w = ListedWindow(kLobbyYardOffice, "Yard");
  const int before = LogCount("Unable to list zones: No response");
  server->SetRepliesEnabled(false);
  hx::RequestProgramEnd();
  w.GetZoneList();
  hx::ClearProgramEnd();
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(LogReaches("Unable to list zones: No response", before + 1));
  EXPECT_EQ(Entries(*w.clZones), (std::vector<std::string>{"Lobby", "Yard", "Office"}));
}

}  // namespace
}  // namespace hxtest
