// The window's re-asking after the station is accepted on a new connection: the new server's zones,
// ticked by name, after "Apply Settings" (also from a server that greets late and enables its
// notifications at once), one warning naming a server that cannot be reached; and neither a message box
// nor a held window when a server keeps accepting and dropping the station.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server_documents.h"
#include "session/session_state.h"
#include "session/session_thread.h"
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
  // The shown window with the first server's zones, "Yard" ticked by its saved name.
  hx::TfrmMainWin& WindowWithTheFirstServersZones() {
    StartServer({{"1", "Lobby"}, {"2", "Yard"}});
    hx::SelectedZoneNames = "Yard";
    StartSession();
    hx::TfrmMainWin& w = ShownWindow();
    w.GetZoneList();
    EXPECT_EQ(Zones(*w.clZones), (std::vector<std::pair<std::string, bool>>{{"Lobby", false}, {"Yard", true}}));
    return w;
  }
};

// The zone request "Apply Settings" makes at once gets no answer from the new server, whichever
// connection it reached; the list still comes from the new server once it has accepted the station.
TEST_F(NewAcceptanceTest, ApplySettingsToAnotherServerListsItsZonesTickedByName) {
  hx::TfrmMainWin& w = WindowWithTheFirstServersZones();
  if (HasFailure()) return;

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

// A server starting up: it takes its time to greet, answers nothing before, and enables its
// notifications as it accepts the station. Its zones (and notifications) still reach the window, and
// nothing is shown meanwhile: no "No Response" for requests the new server never saw.
TEST_F(NewAcceptanceTest, AServerThatGreetsLateAndEnablesAtOnceListsItsZones) {
  hx::TfrmMainWin& w = WindowWithTheFirstServersZones();
  if (HasFailure()) return;

  ServerConfig config;
  config.greet = false;
  config.replies_enabled = false;
  config.zones = {{"7", "Gym"}, {"8", "Yard"}};
  config.notifications = {{"Flood", BmpBytes(Qt::blue)}};
  PagingServer b(config);
  w.teHalvorixPort->setText(QString::number(b.TcpPort()));
  w.btnApplyZoneSettings->click();
  ASSERT_TRUE(b.WaitForConnections(1, 5s));
  QTest::qWait(3000);  // the window runs on while the new server has not greeted yet
  EXPECT_TRUE(Warnings().empty()) << Warnings().front().toStdString();

  // The greeting and the enabled push right behind it, both in before the window's next tick: the test
  // runs on the window's thread and lets no tick run until a reply filed behind them is in the queue.
  b.SetRepliesEnabled(true);
  b.SendFrame(docs::Greeting("1", "ULAW"));
  b.PushEnableNotification();
  b.SendFrame(R"(<HXAPPSERVER><O NAME="PAGING"/><C NAME="BEHIND"/></HXAPPSERVER>)");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (hx::PagingThread->hxlist.Count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(hx::PagingThread->hxlist.Count(), 1u) << "the frames behind the greeting never came";

  const std::vector<std::pair<std::string, bool>> expected{{"Gym", false}, {"Yard", true}};
  EXPECT_TRUE(Eventually([&] { return Zones(*w.clZones) == expected; }, 15s))
      << "the list holds " << Zones(*w.clZones).size() << " zones, the first "
      << (w.clZones->count() > 0 ? w.clZones->item(0)->text().toStdString() : "none");
  EXPECT_TRUE(Eventually([&] { return Captions(*w.InspectorBar1) == std::vector<std::string>{"Flood"}; }));
  EXPECT_TRUE(Warnings().empty()) << Warnings().front().toStdString();
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Yard");
}

// "Apply Settings" naming a server that cannot be reached: one warning names it, however many attempts
// fail after it, and no "No Response" box for a request that could not have been answered.
TEST_F(NewAcceptanceTest, ApplySettingsToAServerThatCannotBeReachedNamesItOnce) {
  StartServer({{"1", "Lobby"}});
  StartSession();
  hx::TfrmMainWin& w = ShownWindow();
  uint16_t closed_port = 0;
  {
    const PagingServer gone;
    closed_port = gone.TcpPort();
  }
  w.teHalvorixPort->setText(QString::number(closed_port));
  w.btnApplyZoneSettings->click();
  ASSERT_TRUE(Eventually([&] { return !Warnings().empty(); }, 15s)) << "nothing said the server cannot be reached";
  QTest::qWait(1500);  // about three more failed attempts
  ASSERT_EQ(Warnings().size(), 1u) << Warnings().back().toStdString();
  const std::string text = Warnings().front().toStdString();
  EXPECT_NE(text.find("127.0.0.1:" + std::to_string(closed_port)), std::string::npos) << text;
  EXPECT_EQ(text.find("No Response"), std::string::npos) << text;
}

// A server that keeps accepting the station and dropping it, answering nothing: each acceptance is
// re-asked, and none holds the window's thread. A timer on that thread keeps firing throughout; its
// longest gap is bounded at 1 s (a re-ask waiting on the window's thread holds it for 0.5 s or 2 s
// here; the bound is generous so a busy machine cannot make the test fail).
TEST_F(NewAcceptanceTest, AServerThatKeepsAcceptingAndDroppingNeverHoldsTheWindow) {
  const std::string settings_line =
      "No response to the settings request on the new connection: notifications and zones not asked again";
  StartWith({{"Fire", BmpBytes(Qt::red)}});
  ShownWindow();
  server->SetRepliesEnabled(false);
  struct Case {
    const char* what;
    std::chrono::milliseconds drop_every;
  };
  // Dropped as the requests come, and held long enough for each request to wait its whole bound.
  const Case cases[] = {{"dropped every half second", 500ms}, {"dropped every three seconds", 3000ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlushLog();
    const int reasked = LogCount(settings_line);
    std::atomic<bool> stop{false};
    std::thread dropper([&] {
      while (!stop.load()) {
        server->DisconnectAll();
        for (auto until = std::chrono::steady_clock::now() + c.drop_every;
             !stop.load() && std::chrono::steady_clock::now() < until;) {
          std::this_thread::sleep_for(10ms);
        }
      }
    });
    std::chrono::steady_clock::duration longest{};
    auto last = std::chrono::steady_clock::now();
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
    probe.start();
    last = std::chrono::steady_clock::now();
    QTest::qWait(6500);
    probe.stop();
    stop = true;
    dropper.join();
    FlushLog();
    EXPECT_GE(LogCount(settings_line), reasked + 2) << "the acceptances were not re-asked";
    EXPECT_LT(longest, 1s) << "the window's thread was held for "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  }
  EXPECT_TRUE(Warnings().empty()) << Warnings().front().toStdString();
}

}  // namespace
}  // namespace hxtest
