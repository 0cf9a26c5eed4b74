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

#include "app/support/dialog_fixture.h"
#include "paging_server.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/setup_dialog.h"

namespace hxtest {
namespace {

const QString kRefused = QStringLiteral(
    "Unable to connect to Halvorix paging service.\rMake sure that the service is running and any firewalls are "
    "open for TCP communication on port 17345");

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

TEST_F(SetupDialogTest, RefusedConnectionWarnsAndKeepsTheDialogOpenForAnotherTry) {
  const uint16_t refusing = RefusingPort();
  hx::TfrmSetup dialog;
  dialog.show();
  PressOk(dialog, "127.0.0.1", QString::number(refusing));
  ASSERT_EQ(presenter->warnings.size(), 1u);
  EXPECT_EQ(presenter->warnings[0], kRefused);  // 17345 whatever port was entered
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.teHalvorixPort->text(), QString::number(refusing));

  // The next OK with a server that answers ends in an accepted session: the running session
  // reconnects with the new values.
  StartServer();
  const auto first_session = hx::PagingThread;
  PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()));
  // A failure the session noted before the new values took effect may end this wait at once with the
  // warning again; the attempt with the new values then succeeds on the try after.
  for (int attempt = 0; attempt < 3 && dialog.isVisible(); ++attempt) {
    PressOk(dialog, "127.0.0.1", QString::number(server->TcpPort()));
  }
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(hx::PagingThread, first_session);
  EXPECT_TRUE(hx::PagingThread->lconnected.load());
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
