// The window's re-asking after the station is accepted on a new connection: the new server's zones,
// ticked by name, after "Apply Settings"; and no message box for requests nobody started when the
// server keeps accepting and dropping the station.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session/settings.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class NewAcceptanceTest : public NotificationFixture {
 protected:
  // The list's entries, each with its tick.
  static std::vector<std::pair<std::string, bool>> Zones(const QListWidget& list) {
    std::vector<std::pair<std::string, bool>> zones;
    for (int i = 0; i < list.count(); ++i) {
      zones.emplace_back(list.item(i)->text().toStdString(), list.item(i)->checkState() == Qt::Checked);
    }
    return zones;
  }
};

// The zone request "Apply Settings" makes at once gets no answer from the new server, whichever
// connection it reached; the list still comes from the new server once it has accepted the station.
TEST_F(NewAcceptanceTest, ApplySettingsToAnotherServerListsItsZonesTickedByName) {
  StartServer({{"1", "Lobby"}, {"2", "Yard"}});
  hx::SelectedZoneNames = "Yard";
  StartSession();
  hx::TfrmMainWin& w = ShownWindow();
  w.GetZoneList();
  ASSERT_EQ(Zones(*w.clZones), (std::vector<std::pair<std::string, bool>>{{"Lobby", false}, {"Yard", true}}));

  ServerConfig config;
  config.zones = {{"7", "Gym"}, {"8", "Yard"}, {"9", "Lobby "}};
  config.notifications_enabled = false;
  config.replies_enabled = false;
  PagingServer b(config);
  w.teHalvorixPort->setText(QString::number(b.TcpPort()));
  w.btnApplyZoneSettings->click();
  b.SetRepliesEnabled(true);
  const std::vector<std::pair<std::string, bool>> expected{{"Gym", false}, {"Yard", true}, {"Lobby ", false}};
  EXPECT_TRUE(Eventually([&] { return Zones(*w.clZones) == expected; }, 15s))
      << "the list holds " << Zones(*w.clZones).size() << " zones";
  EXPECT_EQ(b.ConnectionsAccepted(), 1u);
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Yard");
}

// Every new connection is re-asked; the settings request waits out and the rest is not asked (each
// would hold the window for its whole wait): the failure is logged, and no box is shown, so none can
// stack up and hold the window.
TEST_F(NewAcceptanceTest, AServerThatAcceptsAndDropsAgainAndAgainShowsNoBox) {
  const std::string settings_line =
      "No response to the settings request on the new connection: notifications and zones not asked again";
  const std::string list_line = "Unable to get notification list: No response";
  const std::string zones_line = "Unable to list zones: No response";
  StartWith({{"Fire", BmpBytes(Qt::red)}});
  hx::TfrmMainWin& w = ShownWindow();
  ASSERT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire"}));
  FlushLog();
  const int settings = LogCount(settings_line), lists = LogCount(list_line), zones = LogCount(zones_line);
  const std::size_t accepted = server->ConnectionsAccepted();

  server->SetRepliesEnabled(false);
  std::atomic<bool> stop{false};
  std::thread dropper([&] {
    while (!stop.load()) {
      server->DisconnectAll();
      std::this_thread::sleep_for(300ms);
    }
  });
  // Two rounds of re-asking, each waiting out its settings request only.
  const bool rounds = Eventually([&] { return LogCount(settings_line) >= settings + 2; }, 60s);
  stop = true;
  dropper.join();
  ASSERT_TRUE(rounds) << "re-asked " << LogCount(settings_line) - settings << " times";
  EXPECT_GE(server->ConnectionsAccepted(), accepted + 2);
  EXPECT_EQ(LogCount(list_line), lists) << "the notification list was asked of a server that did not answer";
  EXPECT_EQ(LogCount(zones_line), zones) << "the zone list was asked of a server that did not answer";
  EXPECT_TRUE(Warnings().empty()) << Warnings().front().toStdString();
  EXPECT_EQ(Captions(*w.InspectorBar1), (std::vector<std::string>{"Fire"}));
}

}  // namespace
}  // namespace hxtest
