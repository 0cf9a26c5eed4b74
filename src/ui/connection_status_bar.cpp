// The connection status in the main window: the status bar's panel and the tray icon's tip follow
// what the session thread publishes.
#include <QLabel>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "session/connection_status.h"
#include "ui/main_window.h"

namespace hx {

void TfrmMainWin::FollowConnectionStatus() {
  // The session publishes on its own thread: the listener only queues the update for this window's
  // thread (dropped if the window is gone by then), and the destructor removes it before the window goes.
  // Each status is shown as it came, so none is lost between two updates (a loss and the failed
  // attempt right after it both reach the screen reader).
  FStatusListener = AddConnectionStatusListener([this](const TConnectionStatus& status) {
    QMetaObject::invokeMethod(this, [this, status] { ShowConnectionStatus(status); }, Qt::QueuedConnection);
  });
  ShowConnectionStatus(CurrentConnectionStatus());
}

void TfrmMainWin::ShowConnectionStatus(const std::optional<TConnectionStatus>& status) {
  const QString text = status ? QString::fromStdString(ConnectionStatusText(*status)) : QString();
  ConnectionStatus->setText(text);
  ConnectionStatus->setToolTip(text);
  // Named by what it says, so a screen reader reads the status itself; the description says what it is.
  ConnectionStatus->setAccessibleName(text);
  // The tip keeps the program's name first: among the other icons of the notification area it says
  // whose icon this is.
  if (TrayIcon != nullptr) {
    TrayIcon->setToolTip(text.isEmpty() ? QStringLiteral("Halvorix Paging Station")
                                        : QStringLiteral("Halvorix Paging Station\n") + text);
  }
}

}  // namespace hx
