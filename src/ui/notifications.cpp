// The notification bar's handlers: fetching the list and its icons, filling the bar, launching and
// stopping a notification, and the message timer that applies the server's pushes.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <climits>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/program_log.h"
#include "platform/system_helpers.h"
#include "session/notification_list_reply.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/notification_bar.h"
#include "ui/notification_bitmaps.h"
#include "ui/server_reask.h"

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
  ShowNotificationList(FetchNotifications(NotificationList, AppDir.Get()), notice);
}

void TfrmMainWin::ShowNotificationList(std::optional<TNotificationList> list, TNoReplyNotice notice) {
  if (!list) {
    WriteLog("Unable to get notification list: No response");
    WarnNoResponse(this, QStringLiteral("Warning: Unable to get notification list: No Response"), notice);
    return;
  }
  NotificationList = std::move(*list);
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
  // Off while a tick runs, so that a tick that waits (a warning box's own event loop) never overlaps
  // the next; switched on again however the tick ends, unless the program is ending.
  tmMessageCheck->stop();
  if (FTerminating || QCoreApplication::closingDown()) return;
  struct Restart {
    TfrmMainWin* window;
    ~Restart() {
      if (!window->FTerminating && !QCoreApplication::closingDown()) window->tmMessageCheck->start();
    }
  } restart{this};

  CheckAwaitedServer();
  if (FReask) {
    std::optional<TReaskResult> result = FReask->TakeResult();
    // Still asking: the events wait (those taken already here, the rest in the session's queue, where a
    // later acceptance or enabled push stays for the next re-ask), so they apply after the lists they
    // may depend on: a disabled push after an enabled one still ends with the bar hidden.
    if (!result) return;
    FReask.reset();
    ShowReaskResult(std::move(*result));
  }

  // The session's events in the order they came: "stopped" and then "activated" leave the second one
  // active. Those that arrive while the tick runs wait for the next tick.
  std::vector<TServerEvent> events = std::exchange(FHeldEvents, {});
  for (TServerEvent& event : TakeServerEvents()) events.push_back(std::move(event));
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (FTerminating || QCoreApplication::closingDown()) return;
    ApplyServerEvent(events[i]);
    if (FReask) {
      FHeldEvents.assign(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                         std::make_move_iterator(events.end()));
      return;
    }
  }
}

void TfrmMainWin::FitNotificationBar(bool bar) {
  InspectorBar1->setVisible(bar);
  SetOuterSize(MainWindowSize(bar, bar ? NotificationCount() : 0, ScreenHeight()));
}

void TfrmMainWin::StartReask(TReaskKind kind) {
  // One at a time: a later acceptance or enabled push waits in the session's queue and starts the next
  // once this one's lists are in, so the newest server's lists are the ones that stay. An acceptance the
  // window met itself (after "Apply Settings") while one runs waits behind the events held so far.
  if (FReask) {
    if (kind == TReaskKind::NewAcceptance) FHeldEvents.push_back({TServerEventKind::AcceptedAgain, {}});
    return;
  }
  // Its lists are shown as soon as they are in, not at the timer's next tick (up to 100 ms later): the
  // call is queued to this thread, and runs only between ticks (a tick in a box's own loop has the
  // timer off). Queued calls to a window being destroyed are dropped with it.
  FReask = std::make_unique<TServerReask>(kind, NotificationList, AppDir.Get(), [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (tmMessageCheck->isActive()) tmMessageCheckTimer();
        },
        Qt::QueuedConnection);
  });
}

void TfrmMainWin::ShowReaskResult(TReaskResult result) {
  if (result.kind == TReaskKind::NotificationsEnabled) {
    // The server's own word that the bar is to be used: a list that did not come is shown as a
    // failure, as the window's own fetch shows it, and the bar is shown either way.
    ShowNotificationList(std::move(result.notifications), TNoReplyNotice::Box);
    FitNotificationBar(true);
    return;
  }
  // Asked as at start-up and showing, so the bar holds this server's notifications, or hides when it
  // has none enabled, and the list holds its zones, ticked by the saved names. Nobody asked for these
  // requests: a missing reply is logged, not shown. A server that does not answer the first was not
  // asked the rest: each would only have waited in vain.
  if (!result.settings_answered) {
    WriteLog("No response to the settings request on the new connection: notifications and zones not "
             "asked again");
    return;
  }
  if (result.notifications_enabled) ShowNotificationList(std::move(result.notifications), TNoReplyNotice::LogOnly);
  FitNotificationBar(result.notifications_enabled);
  ShowZoneList(std::move(result.zones_reply), TNoReplyNotice::LogOnly);
}

void TfrmMainWin::ApplyServerEvent(const TServerEvent& event) {
  switch (event.kind) {
    case TServerEventKind::Enabled:
      // The list and every icon are asked off this thread (each may wait its whole bound, and nobody
      // clicked for them); the message timer rebuilds and shows the bar when they are in.
      StartReask(TReaskKind::NotificationsEnabled);
      break;
    case TServerEventKind::Disabled:
      FitNotificationBar(false);
      break;
    case TServerEventKind::AcceptedAgain:
      // Possibly another server ("Apply Settings"): its settings, notifications and zones are asked
      // again off this thread (its waits would hold the window, again at every acceptance of a server
      // that keeps accepting and dropping the station); the message timer shows them when they are in.
      StartReask(TReaskKind::NewAcceptance);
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
