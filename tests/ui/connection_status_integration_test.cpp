// The main window says whether the station is connected: the status bar's panel, what assistive tools
// read of it, and the tray icon's tip, through the session's states against the stand-in server.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "session/connection_status.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "support/loopback_sockets.h"
#include "ui/support/window_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

// What the window showed after each status the session published.
struct Shown {
  QString label, spoken, description, tip;
  bool operator==(const Shown&) const = default;
};

class ConnectionStatusBarTest : public WindowFixture {
 protected:
  void TearDown() override {
    hx::RemoveConnectionStatusListener(listener_);
    WindowFixture::TearDown();
  }

  // Added after the window's own listener, so its queued call runs after the window's for the same
  // status and reads what the window made of it.
  void Follow(hx::TfrmMainWin& w) {
    listener_ = hx::AddConnectionStatusListener([this, &w](const hx::TConnectionStatus&) {
      QMetaObject::invokeMethod(&w, [this, &w] { shown_.push_back(Now(w)); }, Qt::QueuedConnection);
    });
  }
  static Shown Now(hx::TfrmMainWin& w) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(w.ConnectionStatus);
    return {w.ConnectionStatus->text(), spoken->text(QAccessible::Name), spoken->text(QAccessible::Description),
            w.TrayIcon->toolTip()};
  }
  static Shown Expected(const std::string& text) {
    const QString q = QString::fromStdString(text);
    return {q, q, QStringLiteral("Connection to the paging server"), QStringLiteral("Halvorix Paging Station\n") + q};
  }
  // Waits until the window has shown `text`; the shown sequence holds it.
  bool ShowsEventually(hx::TfrmMainWin& w, const std::string& text) {
    return Eventually([&] { return Now(w) == Expected(text); }, 15s);
  }
  // Whether `texts` were shown in this order (others may stand between them).
  bool ShownInOrder(const std::vector<std::string>& texts) const {
    auto at = shown_.begin();
    for (const std::string& text : texts) {
      at = std::find(at, shown_.end(), Expected(text));
      if (at == shown_.end()) return false;
      ++at;
    }
    return true;
  }
  std::string ShownTexts() const {
    std::string all;
    for (const Shown& s : shown_) all += "\n  " + s.label.toStdString();
    return all;
  }

  std::vector<Shown> shown_;
  int listener_ = 0;
};

TEST_F(ConnectionStatusBarTest, ThePanelAndTheTrayTipFollowTheConnection) {
  StartServer();
  const uint16_t port = server->TcpPort();
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  // As at start-up: the window first, then the session.
  hx::TfrmMainWin& w = MakeWindow();
  Follow(w);
  w.show();
  EXPECT_EQ(w.ConnectionStatus->parentWidget(), w.StatusBar1);
  StartSession();
  ASSERT_TRUE(ShowsEventually(w, "Connected to " + endpoint)) << ShownTexts();

  // The server goes: the loss with its reason, then the refused attempts.
  server.reset();
  ASSERT_TRUE(ShowsEventually(w, "Not connected to " + endpoint + ": Connection refused. Retrying.")) << ShownTexts();
  EXPECT_TRUE(ShownInOrder({"Connecting to " + endpoint + "...", "Connected to " + endpoint,
                            "Not connected to " + endpoint + ": Connection closed by server. Retrying.",
                            "Not connected to " + endpoint + ": Connection refused. Retrying."}))
      << ShownTexts();

  // Back on the same port.
  ServerConfig config;
  config.tcp_port = port;
  config.notifications_enabled = false;
  server = std::make_unique<PagingServer>(config);
  EXPECT_TRUE(ShowsEventually(w, "Connected to " + endpoint)) << ShownTexts();
}

// A window made while a session already runs shows the status as it stands; a refused station is not
// said to be retrying.
TEST_F(ConnectionStatusBarTest, AWindowMadeLaterShowsTheStatusAsItIs) {
  ServerConfig refusing;
  refusing.accepted_text = "0";
  server = std::make_unique<PagingServer>(refusing);
  hx::ServerAddress = "127.0.0.1";
  hx::ServerPort = server->TcpPort();
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->lauthorizationfailed.load(); }));
  const std::string text = "Not connected to 127.0.0.1:" + std::to_string(server->TcpPort()) +
                           ": Station refused by server.";
  ASSERT_TRUE(Eventually([&] {
    const std::optional<hx::TConnectionStatus> now = hx::CurrentConnectionStatus();
    return now && hx::ConnectionStatusText(*now) == text;
  }));
  hx::TfrmMainWin& w = MakeWindow();
  EXPECT_EQ(Now(w), Expected(text));
}

// However long the status (a long host name, a long reason), the window keeps its size: the panel cuts
// the text, which its tip and assistive tools still give whole.
TEST_F(ConnectionStatusBarTest, ALongStatusIsCutInThePanelAndGivenWholeInItsTip) {
  hx::TfrmMainWin& w = MakeWindow();
  Follow(w);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QSize before = w.size();
  const hx::TConnectionStatus status{hx::TConnectionState::NotConnected,
                                     "a-very-long-host-name.of-a-paging-server.example.com", 17345,
                                     "Temporary failure in name resolution", true};
  hx::PublishConnectionStatus(status);
  const std::string text = hx::ConnectionStatusText(status);
  ASSERT_TRUE(ShowsEventually(w, text));
  QTest::qWait(200);  // a layout request, if any, has been acted on
  EXPECT_EQ(w.size(), before);
  EXPECT_EQ(w.ConnectionStatus->toolTip(), QString::fromStdString(text));
}

}  // namespace
}  // namespace hxtest
