// The main window's life: creation, showing, the hide-or-exit close query with the saved placement,
// and the show command (the message timer's tick is in notifications.cpp).
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "audio/page_senders.h"
#include "log/program_log.h"
#include "platform/system_helpers.h"
#include "session/connection_status.h"
#include "session/program_end.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/message_presenter.h"
#include "ui/station_icon.h"

namespace hx {

TfrmMainWin* frmMainWin = nullptr;
int WindowShowCount = 0;
bool (*NotificationAreaAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;

namespace {

constexpr int kDesignedLeft = 206;
constexpr int kDesignedTop = 256;
constexpr int kMessageCheckInterval = 100;  // ms

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // No screen at all: nothing limits the window.
  return screen != nullptr ? screen->geometry().size() : QSize(INT_MAX, INT_MAX);
}

// Every screen's area, the primary one first.
std::vector<TScreenArea> ScreenAreas() {
  std::vector<TScreenArea> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  const auto add = [&areas](const QScreen* screen) {
    const QRect g = screen->geometry();
    areas.push_back({g.x(), g.y(), g.width(), g.height()});
  };
  if (primary != nullptr) add(primary);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) add(screen);
  }
  return areas;
}

}  // namespace

TfrmMainWin::TfrmMainWin(QWidget* parent) : QMainWindow(parent) {
  // A fixed frame with a minimise button and no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Halvorix Paging Station"));
  BuildControls();
  BuildMenus();
  tmMessageCheck = new QTimer(this);
  tmMessageCheck->setInterval(kMessageCheckInterval);
  connect(tmMessageCheck, &QTimer::timeout, this, &TfrmMainWin::tmMessageCheckTimer);
  resize(476, 376);
#if QT_CONFIG(sessionmanager)
  // The desktop session is ending: hide as on a close, then let the session's own quit close us.
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { QueryEndSession(); });
#endif
  FormCreate();
  FollowConnectionStatus();
}

TfrmMainWin::~TfrmMainWin() {
  RemoveConnectionStatusListener(FStatusListener);
  // Whichever way the program ends, its pages end here, before the log and the settings they use. A
  // sender that does not end in time is let go, as is a recording thread stuck in its read after its page
  // ended, or a test of a recording device (the sound dialog's meter or device list) stuck in the sound
  // library; the program then ends without static destruction, and the log says which held it.
  if (!StopAllPages(kPageEndWait) || RunningPageSenders() > 0)
    WriteLog("Audio sender still running at exit; ending without clean-up");
  if (RunningDeviceTests() > 0) WriteLog("Recording device test still running at exit; ending without clean-up");
  if (frmMainWin == this) frmMainWin = nullptr;
}

void TfrmMainWin::FormCreate() {
  FExitRequested = false;
  setWindowIcon(StationIcon());
  BuildTrayIcon();
  ApplyStartWithWindows(AutoStartFlag.load(), TAutostartRequest::Start);

  switch (InitialTab(ServerAddress.Get(), SelectedZoneNames.Get())) {
    case TInitialTab::Configuration: PageControl2->setCurrentWidget(TabSheet3); break;
    case TInitialTab::SelectedZones: PageControl2->setCurrentWidget(TabSheet4); break;
    case TInitialTab::Audio: PageControl2->setCurrentWidget(TabSheet5); break;
  }

  // The saved size is not applied: showing the window sizes it.
  const TFramePoint corner =
      PlacedFrameCorner({FormSettings.Left, FormSettings.Top}, ScreenAreas(), {kDesignedLeft, kDesignedTop});
  move(corner.x, corner.y);

  teHalvorixIP->setText(QString::fromStdString(ServerAddress.Get()));
  teHalvorixPort->setText(QString::number(ServerPort.load()));
  teHalvorixUDPPort->setText(QString::number(ServerUDPPort.load()));
}

void TfrmMainWin::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system (un-minimising), not from showing the window.
  if (!event->spontaneous()) FormShow();
}

void TfrmMainWin::FormShow() {
  if (ZonePagingEnabled.load()) GetZoneList();
  const bool bar = NotificationsEnabled.load();
  if (bar) GetNotificationList();
  InspectorBar1->setVisible(bar);
  // A window shown minimised (a start without a notification area) is sized and placed when it is
  // first restored: resizing or placing it now would show it at once.
  FSizePending = isMinimized();
  if (!FSizePending) {
    SizeAndPlaceForShowing();
  } else {
    // Fixed at the size it has, though, so that the window manager frames it as a window of fixed size
    // (without resize handles) from the start: only the size limits go out, which keep it minimised.
    setFixedSize(size());
  }
  tmMessageCheck->start();
}

void TfrmMainWin::SizeAndPlaceForShowing() {
  const bool bar = InspectorBar1->isVisibleTo(this);
  SetOuterSize(MainWindowSize(bar, bar ? NotificationCount() : 0, ScreenSize().height()));
  PlaceFrame();
}

void TfrmMainWin::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && FSizePending && !isMinimized()) {
    FSizePending = false;
    SizeAndPlaceForShowing();
  }
}

void TfrmMainWin::PlaceFrame() {
  // Resizing a window that the window manager has not framed yet makes Qt take its position for the
  // client's, which puts the frame a title bar higher at every start; so after the size, the frame's
  // own position is given again, and the window manager places the frame there.
  const QSize extents = frameGeometry().size() - geometry().size();
  // A window shown again has lost its frame while hidden (the window manager unframes a window it no
  // longer shows): its frame goes back where it was last seen, not to the client's corner.
  FPlacedFrame = extents.isNull() && FLastFrame ? *FLastFrame : frameGeometry().topLeft();
  FPlacing = true;
  FPlacingRequests = 0;
  HoldPlacedFrame();
  // Framed already and at its place (a platform whose frames are there from the start): nothing to
  // wait for, and a move from now on is a real one.
  if (!extents.isEmpty() && geometry().topLeft() != FPlacedFrame) FPlacing = false;
}

void TfrmMainWin::HoldPlacedFrame() {
  // Always the frame's position, never a client position worked out here: while the window is being
  // framed Qt may report passing frame extents (the client at the frame's corner, so no title bar),
  // and a position computed from them puts the client where the frame belongs. The window manager
  // knows its frame and places it itself.
  ++FPlacingRequests;
  if (QWindow* handle = windowHandle()) handle->setFramePosition(FPlacedFrame);
}

QSize TfrmMainWin::FrameExtents() const {
  // While the window is being reparented Qt may measure a frame smaller than the window; that is no
  // frame yet.
  const QSize extents = frameGeometry().size() - geometry().size();
  return extents.width() < 0 || extents.height() < 0 ? QSize(0, 0) : extents;
}

void TfrmMainWin::SetOuterSize(TWindowSize size) {
  // The rules speak of the outer size; the frame is known once the window manager has framed the
  // window (zero before), so moveEvent applies the size again when the frame turns up.
  const QSize frame = FrameExtents();
  FOuterSize = size;
  FFrameUsed = frame;
  setFixedSize(std::max(0, size.width - frame.width()), std::max(0, size.height - frame.height()));
}

void TfrmMainWin::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (FPlacing) {
    FollowPlacing();
  } else if (FOuterSize.width > 0 && FrameExtents() != FFrameUsed) {
    SetOuterSize(FOuterSize);
  }
  if (!FPlacing && !FrameExtents().isEmpty()) {
    FLastFrame = frameGeometry().topLeft();
  }
}

void TfrmMainWin::FollowPlacing() {
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QSize extents = frame.size() - client.size();
  if (extents.isNull()) {
    // No frame: without a window manager the window is where the program puts it.
    if (frame.topLeft() != FPlacedFrame) FPlacing = false;
    return;
  }
  // Whatever the order in which the window manager's reports come (the reparenting's passing positions,
  // frame extents announced late, answers to earlier requests), only a report of the frame at its
  // place with the client inside it ends the placing; a window being framed may report its client at
  // the frame's corner, or a frame smaller than the client, before the real extents are known. Until
  // then nothing is resized: a resize would send the window to the passing position Qt holds.
  const bool at_place = !extents.isEmpty() && frame.topLeft() == FPlacedFrame && client.topLeft() != FPlacedFrame;
  if (!at_place && FPlacingRequests < kMaxPlacingRequests) {
    HoldPlacedFrame();
    return;
  }
  // At its place, or a window manager that insists on a place of its own.
  FPlacing = false;
  if (FOuterSize.width > 0 && FrameExtents() != FFrameUsed) SetOuterSize(FOuterSize);
}

QRect TfrmMainWin::FrameToSave() const {
  // While the frame is still on its way to its place, Qt's idea of it may be a passing one; the place
  // it was given is where it goes.
  const QRect frame = frameGeometry();
  if (!FPlacing) return frame;
  return QRect(FPlacedFrame, FOuterSize.width > 0 ? QSize(FOuterSize.width, FOuterSize.height) : frame.size());
}

void TfrmMainWin::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FTerminating = true;
  event->accept();
  // The message loop ends with this window, also when it closes while hidden in the tray (a hidden
  // window's close does not count as the last window closing). Queued, so the close completes first;
  // outside the application's loop the request does nothing.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

bool TfrmMainWin::FormCloseQuery() {
  const bool can_close = FExitRequested;
  SavePlacement();
  if (can_close) {
    tmMessageCheck->stop();
    return true;
  }
  if (!NotificationAreaAvailable()) {
    // No notification area to live in: hidden, the window could not be brought back, so it is only
    // minimised. That is no hiding into the tray, so the show count and the trim stay as they are.
    showMinimized();
    return false;
  }
  --WindowShowCount;
  if (WindowShowCount == 0 && IsWindowsNT()) TrimWorkingSet();
  hide();
  return false;
}

void TfrmMainWin::SavePlacement() {
  if (isMinimized()) return;
  if (isMaximized()) {
    FormSettings.Status = 1;
  } else {
    const QRect frame = FrameToSave();
    FormSettings.Height = frame.height();
    FormSettings.Width = frame.width();
    FormSettings.Left = frame.x();
    FormSettings.Top = frame.y();
  }
  SaveSettingsReported();
}

void TfrmMainWin::ShowCommand() { Details1Click(); }

void TfrmMainWin::Details1Click() {
  showNormal();  // runs the showing step when the window was hidden
  raise();
  activateWindow();
  ++WindowShowCount;
}

void TfrmMainWin::ViewHalvorixPagingStation1Click() { Details1Click(); }

void TfrmMainWin::CloseWindow1Click() { close(); }

void TfrmMainWin::Exit1Click() {
  FExitRequested = true;
  close();
}

void TfrmMainWin::ExitHalvorixPagingStation1Click() {
  // Asked first, so that a failure of the save below counts as one at the program's end.
  FExitRequested = true;
  // Whatever the window's state, hidden included.
  const QRect frame = FrameToSave();
  FormSettings.Left = frame.x();
  FormSettings.Top = frame.y();
  FormSettings.Width = frame.width();
  FormSettings.Height = frame.height();
  SaveSettingsReported();
  close();
}

void TfrmMainWin::QueryEndSession() {
  FSessionEnding = true;
  FormCloseQuery();
  FExitRequested = true;
}

void TfrmMainWin::SaveSettingsReported() {
  try {
    WriteIniSettings();
  } catch (const std::exception& failure) {
    ReportFailure(failure);
  }
}

bool TfrmMainWin::Ending() const { return FExitRequested || FSessionEnding || ProgramEnding(); }

void TfrmMainWin::ReportFailure(const std::exception& failure) {
  // On the way out (a logout's signal, the desktop session's end, an exit command) nobody may be there
  // to acknowledge a box, and a box nobody acknowledges keeps the program from ever ending.
  if (Ending()) {
    WriteLog(failure.what());
    return;
  }
  MessagePresenter().Warning(this, QString::fromStdString(failure.what()));
}

}  // namespace hx
