// The "Configuration" tab's "Apply Settings" against the stand-in server: strict port conversion,
// reconnect only on a real change, banner, saved file and a new zone list.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "session/protocol.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/support/window_fixture.h"

namespace hxtest {
namespace {

class ApplySettingsTest : public WindowFixture {
 protected:
  // A connected window whose edits hold the given texts; then "Apply Settings" is pressed.
  void Apply(const QString& address, const QString& port, const QString& udp) {
    w->teHalvorixIP->setText(address);
    w->teHalvorixPort->setText(port);
    w->teHalvorixUDPPort->setText(udp);
    QTest::mouseClick(w->btnApplyZoneSettings, Qt::LeftButton);
  }
  void Start(const std::string& address) {
    StartServer({{"1", "Lobby"}});
    hx::ServerAddress = address;
    StartSession();
    w = &MakeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    port = QString::number(hx::ServerPort.load());
    udp = QString::number(hx::ServerUDPPort.load());
  }
  // A reconnect shows as a second accepted connection.
  bool Reconnected() const { return server->WaitForConnections(2, std::chrono::seconds(5)); }
  // No reconnect: a request still gets its answer on the first connection, and no request to
  // reconnect is waiting. (A reconnect taken up in between would have lost the answer, or shown as a
  // second connection the server accepted before it could answer.)
  bool StayedConnected() const {
    std::string reply;
    hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
    return !reply.empty() && server->ConnectionsAccepted() == 1 && !hx::PagingThread->lreconnect.load();
  }

  hx::TfrmMainWin* w = nullptr;
  QString port, udp;
};

TEST_F(ApplySettingsTest, NothingChangedStillLogsSavesAndListsZones) {
  Start("127.0.0.1");
  const int applying = LogCount("Applying Settings");
  const int banner = LogCount("Halvorix UDP Port: " + udp.toStdString());
  const std::size_t lists = RequestCount("LISTZONES");
  std::filesystem::remove(IniPath());
  Apply("127.0.0.1", port, udp);
  EXPECT_EQ(RequestCount("LISTZONES"), lists + 1);
  EXPECT_TRUE(StayedConnected());
  EXPECT_EQ(IniValue("Main", "halvorixport"), port.toStdString());
  EXPECT_TRUE(LogReaches("Applying Settings", applying + 1));
  EXPECT_TRUE(LogReaches("Halvorix UDP Port: " + udp.toStdString(), banner + 1));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ApplySettingsTest, LettersInThePortRestoreTheEditWithoutReconnect) {
  Start("127.0.0.1");
  Apply("127.0.0.1", "abc", udp);
  EXPECT_EQ(w->teHalvorixPort->text(), port);
  EXPECT_EQ(QString::number(hx::ServerPort.load()), port);
  EXPECT_TRUE(StayedConnected());
}

TEST_F(ApplySettingsTest, LettersInThePortWithANewAddressKeepThePortAndReconnect) {
  Start("127.0.0.1");
  Apply("localhost", "17x", udp);
  EXPECT_EQ(hx::ServerAddress.Get(), "localhost");
  EXPECT_EQ(QString::number(hx::ServerPort.load()), port);
  EXPECT_EQ(w->teHalvorixPort->text(), port);
  EXPECT_TRUE(Reconnected());
  EXPECT_EQ(IniValue("Main", "halvorixip"), "localhost");
}

TEST_F(ApplySettingsTest, OnlyTheUdpPortChangedIsStoredWithoutReconnect) {
  Start("127.0.0.1");
  Apply("127.0.0.1", port, "40001");
  EXPECT_EQ(hx::ServerUDPPort.load(), 40001);
  EXPECT_EQ(IniValue("Main", "halvorixudpport"), "40001");
  EXPECT_TRUE(StayedConnected());

  // A UDP text that does not convert shows the stored port again and keeps it.
  Apply("127.0.0.1", port, "4000l");
  EXPECT_EQ(w->teHalvorixUDPPort->text(), "40001");
  EXPECT_EQ(hx::ServerUDPPort.load(), 40001);
}

TEST_F(ApplySettingsTest, ALeadingBlankInThePortConvertsAsTheSamePort) {
  Start("127.0.0.1");
  Apply("127.0.0.1", " " + port, udp);
  EXPECT_TRUE(StayedConnected());
}

TEST_F(ApplySettingsTest, AnAddressDifferingOnlyInLetterCaseReconnects) {
  Start("localhost");
  Apply("LOCALHOST", port, udp);
  EXPECT_EQ(hx::ServerAddress.Get(), "LOCALHOST");
  EXPECT_TRUE(Reconnected());
}

TEST_F(ApplySettingsTest, AnOutOfRangePortIsStoredAsTypedAndReconnects) {
  Start("127.0.0.1");
  Apply("127.0.0.1", "70000", udp);
  EXPECT_EQ(hx::ServerPort.load(), 70000);
  EXPECT_EQ(IniValue("Main", "halvorixport"), "70000");
  // The session connects to no port outside 1-65535: the reconnect leaves this server for none.
  EXPECT_TRUE(Eventually([&] { return server->ConnectionCount() == 0; }));
}

}  // namespace
}  // namespace hxtest
