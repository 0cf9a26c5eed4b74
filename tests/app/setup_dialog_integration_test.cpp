// The setup dialog against the stand-in server on 127.0.0.1: OK connects and closes once accepted,
// the port conversion, a refused connection, a second press while waiting, Cancel, Escape and the
// close box.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "app/support/dialog_fixture.h"
#include "paging_server.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/setup_dialog.h"

namespace hxtest {
namespace {

// The warning for a refused attempt names the port that was tried.
std::string RefusedWarning(uint16_t port) {
  return "Unable to connect to Halvorix paging service.\rMake sure that the service is running and any firewalls "
         "are open for TCP communication on port " +
         std::to_string(port);
}

// A port on 127.0.0.1 that refuses connections: a server's port, once that server has gone.
uint16_t RefusingPort() {
  return PagingServer().TcpPort();
}

class SetupDialogTest : public DialogFixture {
 protected:
  void StartServer(ServerConfig config = {}) { server = std::make_unique<PagingServer>(std::move(config)); }
  // Fills the edits and presses OK; returns once the handler has finished.
  void PressOk(hx::TfrmSetup& dialog, const QString& address, const QString& port) {
    dialog.teHalvorixIP->setText(address);
    dialog.teHalvorixPort->setText(port);
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  }
  std::unique_ptr<PagingServer> server;
};

TEST_F(SetupDialogTest, ShowsTheStoredSettingsAndItsCaptions) {
  hx::ServerAddress = "paging.example";
  hx::ServerPort = 4242;
  hx::TfrmSetup dialog;
  EXPECT_EQ(dialog.windowTitle(), "Paging Station Setup");
  EXPECT_EQ(dialog.lblIntro->text(),
            "Welcome to the Halvorix Paging Station client.  Please enter the Halvorix settings below:");
  EXPECT_EQ(dialog.teHalvorixIP->text(), "paging.example");
  EXPECT_EQ(dialog.teHalvorixPort->text(), "4242");
  EXPECT_TRUE(dialog.BitBtn1->isDefault());
}

TEST_F(SetupDialogTest, OkWithNoSessionStartsOneAndClosesOnceAccepted) {
  StartServer();
  hx::TfrmSetup dialog;
  dialog.show();
  PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()));
  ASSERT_TRUE(hx::PagingThread);
  EXPECT_TRUE(hx::PagingThread->lconnected.load());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(presenter->warnings.empty());
  EXPECT_EQ(hx::ServerAddress.Get(), "127.0.0.1");
  EXPECT_EQ(hx::ServerPort.load(), server->TcpPort());
  EXPECT_NE(IniText().find("halvorixport=" + std::to_string(server->TcpPort()) + "\r\n"), std::string::npos);
  EXPECT_FALSE(hx::ApplicationTerminateRequested());
}

TEST_F(SetupDialogTest, PortThatDoesNotConvertWarnsAndConnectsWithTheStoredPort) {
  StartServer();
  hx::ServerPort = server->TcpPort();
  hx::TfrmSetup dialog;
  dialog.show();
  PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()) + "x");
  ASSERT_EQ(presenter->warnings.size(), 1u);
  EXPECT_EQ(presenter->warnings[0], "Invalid port number");
  EXPECT_EQ(hx::ServerPort.load(), server->TcpPort());
  EXPECT_NE(IniText().find("halvorixip=127.0.0.1\r\n"), std::string::npos);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SetupDialogTest, RefusedConnectionWarnsWithThePortTriedAndKeepsTheDialogOpen) {
  const uint16_t refusing = RefusingPort();
  hx::TfrmSetup dialog;
  dialog.show();
  PressOk(dialog, "127.0.0.1", QString::number(refusing));
  ASSERT_EQ(presenter->warnings.size(), 1u);
  EXPECT_EQ(presenter->warnings[0].toStdString(), RefusedWarning(refusing));
  EXPECT_FALSE(hx::PagingThread->lconnectfailed.load());  // cleared once shown
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.teHalvorixPort->text(), QString::number(refusing));
}

// After a failed start the session keeps retrying the old values, and every failure sets the flag
// again. The next OK answers for the values just entered: right values close the dialog at the first
// press with no warning; values that fail too are warned about, naming their own port.
TEST_F(SetupDialogTest, AFailureOfTheOldValuesDoesNotAnswerForTheNewOnes) {
  StartServer();
  const uint16_t old_port = RefusingPort();
  const uint16_t other_refusing = RefusingPort();
  struct Case {
    const char* what;
    uint16_t new_port;
    bool accepted;
  };
  // The right values more than once: the stale flag is there every time, so each round would fail.
  const Case cases[] = {{"right values", server->TcpPort(), true},
                        {"right values again", server->TcpPort(), true},
                        {"right values a third time", server->TcpPort(), true},
                        {"other refused port", other_refusing, false}};
  for (const Case& c : cases) {
    StopSession();
    presenter->warnings.clear();
    hx::ServerAddress = "127.0.0.1";
    hx::ServerPort = old_port;
    hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
    // As start-up leaves it: the failed first attempt, the flag cleared, then a retry that set it again.
    ASSERT_TRUE(Eventually([] { return hx::PagingThread->lconnectfailed.load(); })) << c.what;
    hx::PagingThread->lconnectfailed = false;
    ASSERT_TRUE(Eventually([] { return hx::PagingThread->lconnectfailed.load(); })) << c.what;

    const auto session = hx::PagingThread;
    hx::TfrmSetup dialog;
    dialog.show();
    PressOk(dialog, "127.0.0.1", QString::number(c.new_port));
    EXPECT_EQ(hx::PagingThread, session) << c.what << ": the running session reconnects";
    if (c.accepted) {
      EXPECT_TRUE(presenter->warnings.empty()) << c.what << ": " << presenter->warnings[0].toStdString();
      EXPECT_FALSE(dialog.isVisible()) << c.what;
      EXPECT_TRUE(session->lconnected.load()) << c.what;
    } else {
      ASSERT_EQ(presenter->warnings.size(), 1u) << c.what;
      EXPECT_EQ(presenter->warnings[0].toStdString(), RefusedWarning(c.new_port)) << c.what;
      EXPECT_TRUE(dialog.isVisible()) << c.what;
    }
  }
}

// A greeting that refuses the station comes from a connection that worked: the operator is told which
// server refused, and the dialog stays open for other values. A refusal of the values the session held
// before OK does not answer for the new ones.
TEST_F(SetupDialogTest, ARefusingServerIsNamedAndTheDialogStaysOpen) {
  ServerConfig refusing_config;
  refusing_config.accepted_text = "0";
  PagingServer refusing(refusing_config);
  PagingServer other_refusing(refusing_config);
  ServerConfig silent_config;
  silent_config.greet = false;
  PagingServer silent(silent_config);
  StartServer();
  enum Outcome { kAccepted, kRefused, kNoAnswer };
  struct Case {
    const char* what;
    std::optional<uint16_t> old_port;  // the session's values before OK, refused by its server; none: no session
    uint16_t new_port;
    Outcome outcome;
  };
  const Case cases[] = {
      {"no session yet", std::nullopt, refusing.TcpPort(), kRefused},
      {"refused before, accepting server now", refusing.TcpPort(), server->TcpPort(), kAccepted},
      {"refused before, another refusing server now", refusing.TcpPort(), other_refusing.TcpPort(), kRefused},
      {"connection failed before, refusing server now", RefusingPort(), refusing.TcpPort(), kRefused},
      // Waits its whole time: the old refusal must not stand for the new server's silence.
      {"refused before, a server that never greets now", refusing.TcpPort(), silent.TcpPort(), kNoAnswer},
  };
  for (const Case& c : cases) {
    StopSession();
    presenter->warnings.clear();
    if (c.old_port) {
      hx::ServerAddress = "127.0.0.1";
      hx::ServerPort = *c.old_port;
      hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
      ASSERT_TRUE(Eventually([] {
        return hx::PagingThread->lauthorizationfailed.load() || hx::PagingThread->lconnectfailed.load();
      })) << c.what;
    }
    hx::TfrmSetup dialog;
    dialog.show();
    PressOk(dialog, "127.0.0.1", QString::number(c.new_port));
    if (c.outcome != kRefused) {
      EXPECT_TRUE(presenter->warnings.empty()) << c.what << ": " << presenter->warnings[0].toStdString();
      EXPECT_EQ(dialog.isVisible(), c.outcome == kNoAnswer) << c.what;
      continue;
    }
    ASSERT_EQ(presenter->warnings.size(), 1u) << c.what;
    const std::string warning = presenter->warnings[0].toStdString();
    EXPECT_EQ(warning, "Connected to the Halvorix paging service at 127.0.0.1 on port " + std::to_string(c.new_port) +
                           ", but the server refused this station.")
        << c.what;
    EXPECT_TRUE(dialog.isVisible()) << c.what;
    EXPECT_EQ(dialog.teHalvorixPort->text(), QString::number(c.new_port)) << c.what;
    EXPECT_FALSE(hx::PagingThread->lconnected.load()) << c.what;
  }
}

TEST_F(SetupDialogTest, AlreadyAcceptedSessionClosesAtOnce) {
  StartServer();
  hx::ServerAddress = "127.0.0.1";
  hx::ServerPort = server->TcpPort();
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->lconnected.load(); }));
  hx::TfrmSetup dialog;
  dialog.show();
  QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SetupDialogTest, PressesWhileWaitingAreIgnored) {
  // A server that accepts the connection but never greets: OK waits its whole time.
  ServerConfig silent;
  silent.greet = false;
  StartServer(silent);
  hx::TfrmSetup dialog;
  dialog.show();
  int checks = 0;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (!dialog.Waiting()) return;
    ++checks;
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
  });
  poke.start(200);
  PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()));
  poke.stop();
  EXPECT_GT(checks, 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.TerminateRequested());
  EXPECT_FALSE(hx::ApplicationTerminateRequested());
  EXPECT_TRUE(presenter->warnings.empty());
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);  // one session, one connection
}

TEST_F(SetupDialogTest, AClosingFromOutsideDuringTheWaitHappensWhenTheWaitEnds) {
  ServerConfig silent;
  silent.greet = false;
  StartServer(silent);
  hx::TfrmSetup dialog;
  dialog.show();
  bool asked = false;
  QTimer poke;
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (asked || !dialog.Waiting()) return;
    asked = true;
    dialog.CloseWhenIdle();  // what a termination signal does
    EXPECT_TRUE(dialog.isVisible());  // not in the middle of the wait
  });
  poke.start(100);
  PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()));
  poke.stop();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.TerminateRequested());  // closed like its close box: start-up decides what follows
}

TEST_F(SetupDialogTest, CancelAndEscapeEndTheProgramTheCloseBoxDoesNot) {
  struct Case {
    const char* how;
    std::function<void(hx::TfrmSetup&)> act;
    bool terminate;
  };
  const Case cases[] = {
      {"Cancel", [](hx::TfrmSetup& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); }, true},
      {"Escape", [](hx::TfrmSetup& d) { QTest::keyClick(d.teHalvorixIP, Qt::Key_Escape); }, true},
      {"close box", [](hx::TfrmSetup& d) { d.close(); }, false},
  };
  for (const Case& c : cases) {
    hx::ClearApplicationTerminateRequested();
    hx::TfrmSetup dialog;
    dialog.show();
    dialog.teHalvorixIP->setText("10.9.9.9");
    c.act(dialog);
    EXPECT_FALSE(dialog.isVisible()) << c.how;
    EXPECT_EQ(dialog.TerminateRequested(), c.terminate) << c.how;
    EXPECT_EQ(hx::ApplicationTerminateRequested(), c.terminate) << c.how;
    EXPECT_EQ(hx::ServerAddress.Get(), "") << c.how << " stored the address";
    EXPECT_FALSE(hx::PagingThread) << c.how;
    EXPECT_EQ(IniText(), "") << c.how;
  }
}

TEST_F(SetupDialogTest, ShownModallyAndReleasedWhateverTheWayItCloses) {
  QWidget owner;
  owner.setGeometry(50, 60, 640, 480);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  QString intro;
  bool modal = false;
  WhenModalOpens([&](QWidget* dialog) {
    modal = dialog->isModal();
    intro = static_cast<hx::TfrmSetup*>(dialog)->lblIntro->text();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  EXPECT_TRUE(hx::ShowSetupDialog(&owner, QString::fromUtf8(hx::kSetupIntroFailed)));
  EXPECT_TRUE(modal);
  EXPECT_EQ(intro, "Unable to connect to server. Check settings below and click OK:");
  EXPECT_TRUE(owner.findChildren<hx::TfrmSetup*>().isEmpty());

  hx::ClearApplicationTerminateRequested();
  WhenModalOpens([](QWidget* dialog) { dialog->close(); });
  EXPECT_FALSE(hx::ShowSetupDialog(&owner));
  EXPECT_TRUE(owner.findChildren<hx::TfrmSetup*>().isEmpty());
}

}  // namespace
}  // namespace hxtest
