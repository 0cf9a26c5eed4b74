// The notification bar's handlers: fetching the list and its icons, filling the bar, launching and
// stopping a notification, and the message timer that applies the server's pushes.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <optional>
#include <string>

#include "log/program_log.h"
#include "platform/file_space.h"
#include "platform/system_helpers.h"
#include "session/notification_list_reply.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/notification_bar.h"
#include "ui/notification_bitmaps.h"

namespace hx {
namespace {

constexpr int kItemHeight = 64;

int ScreenHeight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().height() : INT_MAX;
}

TInspectorBarColors NotificationColors() {
  TInspectorBarColors c;
  c.SelectionColor = QColor(255, 0, 0);
  c.SelectionColorTo = QColor(128, 0, 0);
  c.SelectionDownColor = QColor(0, 128, 0);
  c.SelectionDownColorTo = QColor(255, 0, 0);
  c.HoverIconBorderColor = QColor(255, 0, 0);
  c.HoverIconColor = QColor(255, 255, 0);
  c.HoverIconColorTo = QColor(247, 192, 91);
  c.HoverFullWidth = true;
  return c;
}

}  // namespace

void TfrmMainWin::GetNotificationList(TNoReplyNotice notice) {
  WriteLog("Getting notifications from server");
  std::string reply;
  SendRequest("PAGING", "GETEMERGENCYALERTLIST", GetEmergencyAlertListRequest(), reply);
  if (reply.empty()) {
    WriteLog("Unable to get notification list: No response");
    WarnNoResponse(this, QStringLiteral("Warning: Unable to get notification list: No Response"), notice);
    return;
  }
  std::size_t dropped = 0;
  NotificationList = ReadNotificationListReply(reply, std::move(NotificationList), &dropped);
  if (dropped > 0) {
    WriteLog("Notification list too long: " + std::to_string(dropped) + " entries after the first " +
             std::to_string(kMaxNotifications) + " dropped");
  }

  const std::string app_dir = AppDir.Get();
  // A program ended between writing an icon's temporary file and renaming it left that file behind.
  // Icons are saved only here, on this thread, and one station runs on the system at a time (the
  // single-instance guard), so every such file in the folder now is a leftover.
  RemoveReplacementLeftovers(app_dir);
  for (std::size_t i = 0; i < NotificationList.size(); ++i) {
    const TNotificationRecord& notification = NotificationList[i];
    // The name comes from the server and becomes a file name: one that could leave the program
    // folder is not asked for at all, so nothing is written for it and the icon queue stays in step.
    const std::optional<std::string> path = NotificationBitmapPath(app_dir, notification.name);
    if (!path) {
      WriteLog("Notification icon not saved: \"" + notification.name + "\" is not a safe file name");
      continue;
    }
    std::optional<std::string> icon;
    SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", GetEmergencyAlertIconRequest(notification.name), icon);
    if (!icon) {
      // A server that let one icon wait out would most likely let every later one wait out too: the
      // rest are not asked for, so a rebuild costs one wait. Their files stay as an earlier fetch left them.
      if (const std::size_t rest = NotificationList.size() - i - 1; rest > 0) {
        WriteLog("No icon from server for \"" + notification.name + "\": the " + std::to_string(rest) +
                 " remaining notification icons are not asked for");
      }
      break;
    }
    // An empty icon is saved as it came; the bar's load-error line then tells what happened.
    // A file that cannot or must not be written (too large, disk nearly full, read-only folder,
    // over-long name) costs only this picture: the rest are still fetched and the bar still rebuilt.
    if (const auto failure = SaveNotificationBitmap(*path, *icon)) {
      WriteLog("Unable to save notification icon " + *path + ": " + *failure);
    }
  }

  InspectorBar1->SetStyle(GetWindowsVersion() == 8 ? TInspectorBarStyle::esOffice2003Silver
                                                   : TInspectorBarStyle::esOffice2003Classic);
  DisplayNotificationButtons();
}

void TfrmMainWin::DisplayNotificationButtons() {
  InspectorBar1->show();
  InspectorBar1->SetColors(NotificationColors());
  InspectorBar1->ClearItems();
  const std::string app_dir = AppDir.Get();
  for (const TNotificationRecord& notification : NotificationList) {
    QImage picture;
    // An unsafe name was logged when its icon was skipped; nothing is read for it either.
    if (const std::optional<std::string> path = NotificationBitmapPath(app_dir, notification.name)) {
      TLoadedBitmap loaded = LoadNotificationBitmap(*path, TNotificationBar::kImageSize);
      if (loaded.picture.isNull()) WriteLog("Error loading notifications: " + loaded.error);
      picture = std::move(loaded.picture);
    }
    InspectorBar1->AddItem(QString::fromStdString(notification.name), kItemHeight, picture);
  }
}

void TfrmMainWin::InspectorBar1ItemClick(int item) {
  if (item < 0 || item >= InspectorBar1->ItemCount()) return;
  const QString caption = InspectorBar1->ItemCaption(item);
  std::string reply;
  if (InspectorBar1->ItemSelected(item)) {
    // Stopping does not depend on the server answering.
    SendRequest("NOTIFICATION", "STOPALERT", StopAlertRequest(caption.toStdString()), reply);
    InspectorBar1->SetItemSelected(item, false);
    return;
  }
  if (InspectorBar1->AnyItemSelected()) return;  // another notification is active
  if (!MessagePresenter().Confirm(this, QStringLiteral("Are you sure you want to launch notification: ") + caption +
                                            QStringLiteral("?"))) {
    return;
  }
  // The message timer keeps running while the box is open and may have rebuilt the bar: the
  // notification the operator confirmed is the one with this caption.
  if (InspectorBar1->ItemCaption(item) != caption) {
    item = -1;
    for (int i = 0; i < InspectorBar1->ItemCount() && item < 0; ++i) {
      if (InspectorBar1->ItemCaption(i) == caption) item = i;
    }
  }
  // Gone from the rebuilt bar: launching it would leave no item selected to guard against a second
  // launch, so nothing is sent.
  if (item < 0) return;
  InspectorBar1->SetItemSelected(item, true);
  SendRequest("NOTIFICATION", "ACTIVATEALERT", ActivateAlertRequest(caption.toStdString()), reply);
  if (reply.empty()) {
    WriteLog("Unable to activate alert: No response");
    WarnNoResponse(this, QStringLiteral("Warning: Unable to activate alert: No Response"));
  }
}

std::size_t TfrmMainWin::NotificationCount() const { return NotificationList.size(); }

void TfrmMainWin::tmMessageCheckTimer() {
  // Off while a tick runs, so that a tick that blocks on requests never overlaps the next; switched
  // on again however the tick ends, unless the program is ending.
  tmMessageCheck->stop();
  if (FTerminating || QCoreApplication::closingDown()) return;
  struct Restart {
    TfrmMainWin* window;
    ~Restart() {
      if (!window->FTerminating && !QCoreApplication::closingDown()) window->tmMessageCheck->start();
    }
  } restart{this};

  // The session's events in the order they came: "stopped" and then "activated" leave the second one
  // active. Those that arrive while the tick runs (its requests block) wait for the next tick.
  for (const TServerEvent& event : TakeServerEvents()) {
    if (FTerminating || QCoreApplication::closingDown()) return;
    ApplyServerEvent(event);
  }
}

void TfrmMainWin::ShowNotificationBar(bool bar, TNoReplyNotice notice) {
  if (bar) GetNotificationList(notice);
  InspectorBar1->setVisible(bar);
  SetOuterSize(MainWindowSize(bar, bar ? NotificationCount() : 0, ScreenHeight()));
}

void TfrmMainWin::ApplyServerEvent(const TServerEvent& event) {
  switch (event.kind) {
    case TServerEventKind::Enabled:
      ShowNotificationBar(true);
      break;
    case TServerEventKind::Disabled:
      ShowNotificationBar(false);
      break;
    case TServerEventKind::AcceptedAgain:
      // Possibly another server ("Apply Settings", whose own zone request may have reached the old
      // connection): asked as at start-up and showing, so the bar holds this server's notifications, or
      // hides when it has none enabled, and the list holds its zones, ticked by the saved names. Nobody
      // asked for these requests: a missing reply is logged, not shown. A server that does not answer
      // the first is not asked the rest: each would hold the window for its whole wait, again at every
      // acceptance of a server that keeps accepting and dropping the station.
      if (!GetPagingConfigSettings()) {
        WriteLog("No response to the settings request on the new connection: notifications and zones not "
                 "asked again");
        break;
      }
      ShowNotificationBar(NotificationsEnabled.load(), TNoReplyNotice::LogOnly);
      GetZoneList(TNoReplyNotice::LogOnly);
      break;
    case TServerEventKind::Activated: {
      const QString caption = QString::fromStdString(event.caption);
      for (int i = 0; i < InspectorBar1->ItemCount(); ++i) {
        if (InspectorBar1->ItemCaption(i) == caption) {
          InspectorBar1->SetItemSelected(i, true);
          break;
        }
      }
      break;
    }
    case TServerEventKind::Stopped:
      for (int i = 0; i < InspectorBar1->ItemCount(); ++i) InspectorBar1->SetItemSelected(i, false);
      break;
  }
}

}  // namespace hx
