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
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "audio/page_senders.h"
#include "log/program_log.h"
#include "platform/system_helpers.h"
#include "session/program_end.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/message_presenter.h"
#include "ui/station_icon.h"

namespace hx {

TfrmMainWin* frmMainWin = nullptr;
int WindowShowCount = 0;

namespace {

constexpr int kDesignedLeft = 206;
constexpr int kDesignedTop = 256;
constexpr int kMessageCheckInterval = 100;  // ms

QSize ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // No screen at all: nothing limits the window.
  return screen != nullptr ? screen->geometry().size() : QSize(INT_MAX, INT_MAX);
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
}

TfrmMainWin::~TfrmMainWin() {
  // Whichever way the program ends, its pages end here, before the log and the settings they use. A
  // sender that does not end in time is let go, as is a recording thread stuck in its read after its page
  // ended; the program then ends without static destruction.
  if (!StopAllPages(kPageEndWait) || RunningPageSenders() > 0)
    WriteLog("Audio sender still running at exit; ending without clean-up");
  if (frmMainWin == this) frmMainWin = nullptr;
}

void TfrmMainWin::FormCreate() {
  FExitRequested = false;
  setWindowIcon(StationIcon());
  BuildTrayIcon();
  ApplyStartWithWindows(AutoStartFlag.load());

  switch (InitialTab(ServerAddress.Get(), SelectedZoneNames.Get())) {
    case TInitialTab::Configuration: PageControl2->setCurrentWidget(TabSheet3); break;
    case TInitialTab::SelectedZones: PageControl2->setCurrentWidget(TabSheet4); break;
    case TInitialTab::Audio: PageControl2->setCurrentWidget(TabSheet5); break;
  }

  // The saved size is not applied: showing the window sizes it.
  const QSize screen = ScreenSize();
  move(PlacedCoordinate(FormSettings.Left, screen.width(), kDesignedLeft),
       PlacedCoordinate(FormSettings.Top, screen.height(), kDesignedTop));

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
  SetOuterSize(MainWindowSize(bar, bar ? NotificationCount() : 0, ScreenSize().height()));
  PlaceFrame();
  tmMessageCheck->start();
}

void TfrmMainWin::PlaceFrame() {
  // Resizing a window that the window manager has not framed yet makes Qt take its position for the
  // client's, which puts the frame a title bar higher at every start; so after the size, the frame's
  // own position is given again, and the window manager places the frame there.
  FPlacedFrame = frameGeometry().topLeft();
  FPlacing = true;
  if (QWindow* handle = windowHandle()) handle->setFramePosition(FPlacedFrame);
}

void TfrmMainWin::FitIntoNewFrame() {
  // Just framed: the position Qt holds may still be a passing one from the reparenting, and a plain
  // resize would send the window there; so the client goes, at its new size, right inside the frame
  // placed at showing (the size limits are lifted first so that nothing resizes on the way).
  const QSize frame = frameGeometry().size() - geometry().size();
  const QPoint inset = geometry().topLeft() - frameGeometry().topLeft();
  const QSize client(std::max(0, FOuterSize.width - frame.width()), std::max(0, FOuterSize.height - frame.height()));
  FFrameUsed = frame;
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setGeometry(QRect(FPlacedFrame + inset, client));
  setFixedSize(client);
}

void TfrmMainWin::SetOuterSize(TWindowSize size) {
  // The rules speak of the outer size; the frame is known once the window manager has framed the
  // window (zero before), so moveEvent applies the size again when the frame turns up.
  const QSize frame = frameGeometry().size() - geometry().size();
  FOuterSize = size;
  FFrameUsed = frame;
  setFixedSize(std::max(0, size.width - frame.width()), std::max(0, size.height - frame.height()));
}

void TfrmMainWin::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  const QSize frame = frameGeometry().size() - geometry().size();
  if (FOuterSize.width > 0 && frame != FFrameUsed) {
    if (FPlacing && !frame.isEmpty()) {
      FitIntoNewFrame();
    } else {
      SetOuterSize(FOuterSize);
    }
  }
  // Once framed, moves are the window's own (or the operator's).
  if (!frame.isEmpty()) FPlacing = false;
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
    const QRect frame = frameGeometry();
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
  const QRect frame = frameGeometry();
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
