// The "Configuration" tab: the server's address and ports taken over into the settings, with a
// reconnect only when the address or the TCP port really changed, and then a watch on the new server.
#include <QLineEdit>
#include <chrono>
#include <memory>

#include "log/program_log.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/setup_dialog.h"
#include "ui/strict_integer.h"

namespace hx {
namespace {

// How long the server that "Apply Settings" named has to accept the station before the operator is told
// that it does not answer: above the connect time-out of one attempt (5 s), and far above the few seconds
// a server that is starting up takes to greet.
constexpr std::chrono::milliseconds kNewServerWaitLimit{10000};

}  // namespace

void TfrmMainWin::btnApplyZoneSettingsClick() {
  WriteLog("Applying Settings");
  // Taken exactly as typed: neither trimmed nor checked.
  const std::string address = teHalvorixIP->text().toStdString();

  int32_t port = ServerPort.load();
  if (const auto typed = StrToIntStrict(teHalvorixPort->text().toStdString())) {
    port = *typed;
  } else {
    teHalvorixPort->setText(QString::number(port));
  }
  if (const auto typed = StrToIntStrict(teHalvorixUDPPort->text().toStdString())) {
    ServerUDPPort = *typed;
  } else {
    teHalvorixUDPPort->setText(QString::number(ServerUDPPort.load()));
  }

  bool reconnecting = false;
  if (address != ServerAddress.Get() || port != ServerPort.load()) {
    // Stored before the request, since the session reads them when it takes the request up.
    ServerPort = port;
    ServerAddress = address;
    // Start-up creates the session before the window can be used; a window without one still
    // stores the values, which a later session picks up.
    if (const std::shared_ptr<TPagingTCPClientThread> session = PagingThread) {
      // The session counts the reconnects it takes: this one (or an earlier one not yet taken, which
      // it joins) makes the next count.
      FAwaitedServer = TAwaitedServer{address, port, session->lreconnects.load() + 1, session->lconnected.load(),
                                      std::chrono::steady_clock::now() + kNewServerWaitLimit};
      session->RequestReconnect();
      reconnecting = true;
    }
  }
  LogSettingsBanner();
  SaveSettingsReported();
  // The same server: its zones at once. A new one: asked now, the request would reach the old
  // connection or none, and its "No Response" would be made false a moment later by the new server's
  // zones, which the window asks for as soon as that server accepts the station (or says why not).
  if (!reconnecting) GetZoneList();
}

void TfrmMainWin::CheckAwaitedServer() {
  if (!FAwaitedServer) return;
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;
  if (!session) {
    FAwaitedServer.reset();
    return;
  }
  const TAwaitedServer awaited = *FAwaitedServer;
  if (session->lacceptedafter.load() >= awaited.reconnect) {
    FAwaitedServer.reset();
    // The session tells the window only of acceptances after its first: a first one is re-asked here.
    if (!awaited.accepted_before) StartReask(TReaskKind::NewAcceptance);
    return;
  }
  const QString server = QString::fromStdString(awaited.host) + QLatin1Char(':') + QString::number(awaited.port);
  QString text;
  // The session clears a refusal when it takes the request, so one seen after that is the new server's.
  if (session->lreconnects.load() >= awaited.reconnect && session->lauthorizationfailed.load()) {
    text = RefusedStationWarning(awaited.host, awaited.port);
  } else if (session->lfailedafter.load() >= awaited.reconnect) {
    text = QStringLiteral("Warning: Unable to connect to the Halvorix paging service at ") + server;
  } else if (std::chrono::steady_clock::now() >= awaited.deadline) {
    text = QStringLiteral("Warning: The Halvorix paging service at ") + server + QStringLiteral(" does not answer");
  } else {
    return;
  }
  FAwaitedServer.reset();
  QString line = text;
  if (line.startsWith(QStringLiteral("Warning: "))) line.remove(0, 9);
  WriteLog(line.toStdString());
  // On the way out nobody may be there to acknowledge a box.
  if (!Ending()) MessagePresenter().Warning(this, text);
}

}  // namespace hx
