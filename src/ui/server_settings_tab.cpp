// The "Configuration" tab: the server's address and ports taken over into the settings, with a
// reconnect only when the address or the TCP port really changed.
#include <QLineEdit>

#include "log/program_log.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/strict_integer.h"

namespace hx {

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

  if (address != ServerAddress.Get() || port != ServerPort.load()) {
    // Stored before the request, since the session reads them when it takes the request up.
    ServerPort = port;
    ServerAddress = address;
    // Start-up creates the session before the window can be used; a window without one still
    // stores the values, which a later session picks up.
    if (PagingThread) PagingThread->RequestReconnect();
  }
  LogSettingsBanner();
  SaveSettingsReported();
  // At once, whether or not a reconnect was asked for: the request may still reach the old connection
  // (or none). The new server's zones come when it accepts the station: the window asks again then.
  GetZoneList();
}

}  // namespace hx
