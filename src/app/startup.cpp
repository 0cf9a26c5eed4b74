// The program block after the single-instance check, in its fixed order.
#include "app/startup.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/startup_rules.h"
#include "app/termination_signals.h"
#include "audio/page_senders.h"
#include "log/program_log.h"
#include "platform/data_folder.h"
#include "platform/single_instance.h"
#include "session/program_end.h"
#include "session/request_helpers.h"
#include "session/session_log.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/setup_dialog.h"

namespace hx {
namespace {

// Lets the toolkit handle its events for `ms`, so nothing on screen freezes while start-up waits. The
// operator's input waits: a tray command taken now would show the window, or ask for an exit, in the
// middle of start-up.
void PauseResponsive(std::chrono::milliseconds ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// How the first connection ended. Every outcome but Accepted means "ask for the settings"; a refusal is
// told apart because the connection worked, and the operator is told who refused.
enum class TFirstConnection { Accepted, Failed, Refused };

TFirstConnection WaitForAcceptance(const TPagingTCPClientThread& session, const TTerminationSignals& ending) {
  const auto deadline = std::chrono::steady_clock::now() + kSessionWaitLimit;
  while (!session.lconnected.load() && !session.lconnectfailed.load()) {
    if (session.lauthorizationfailed.load()) return TFirstConnection::Refused;
    if (std::chrono::steady_clock::now() >= deadline || ending.Requested()) return TFirstConnection::Failed;
    PauseResponsive(kSessionPollInterval);
  }
  return session.lconnectfailed.load() ? TFirstConnection::Failed : TFirstConnection::Accepted;
}

// The application asked to quit (Exit, the end of the desktop session, the window's end-of-session
// steps on a signal): from then on a reply wait returns at once, so nothing still running before the
// loop ends (a fetch in a handler, a nested box's caller) can hold the end up.
class EndOnQuit : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Quit) RequestProgramEnd();
    return QObject::eventFilter(watched, event);
  }
};

// Ends the session thread when start-up leaves, whichever way. It releases itself; waiting for it
// keeps it from reading settings that the program's end is about to free.
struct SessionEnd {
  ~SessionEnd() {
    const std::shared_ptr<TPagingTCPClientThread> session = std::move(PagingThread);
    if (!session) return;
    session->Terminate();
    session->WaitFor(kSessionEndWait);
  }
};

void FixProgramValues() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  ExeFileName.Set(exe.string());
  // AppDir holds the program's own files (settings, logs, notification bitmaps): the executable's
  // folder for a portable copy, the per-user data folder for an installed or read-only one.
  AppDir.Set(PrepareDataFolder(ProgramFolderOf(exe.string())));
  VersionText.Set("Version 1.2");
}

}  // namespace

int EndStation(int status) {
  if (RunningPageSenders() > 0 || RunningDeviceTests() > 0) {
    FinishProgramLog();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

void ShowStartupError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

namespace {

enum class TStartResult { Run, End };

// Steps from the date formats to the zone list. End: the operator cancelled the setup dialog, closed it
// with no session, or a signal asked the program to end.
TStartResult StartUp(std::unique_ptr<TfrmMainWin>& window, const TTerminationSignals& ending,
                     const std::vector<std::string>& args) {
  // Qt's own conversions use fixed rules rather than the desktop's regional settings.
  QLocale::setDefault(QLocale::c());
  FixProgramValues();
  // Only the name: a display name would be appended to every window's caption on X11.
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral("1.2"));
  // The window hides into the notification area instead of closing; only its exit ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) PrimaryScreenWidth = screen->geometry().width();

  LoadSettings();
  // The session's few lines (its connection coming and going, a failure it recovered from, replies
  // dropped unclaimed) go to the log.
  SetSessionLogSink(&WriteLogMsg);
  if (LoggingEnabled.load()) {
    InitLogging();
    WriteLog(kStartLogLine);
    LogSystemInfo();
    LogSettingsBanner();
  }

  window = std::make_unique<TfrmMainWin>();
  frmMainWin = window.get();

  bool ask_settings = true;
  QString intro;  // empty: the dialog's own introduction
  if (!ServerAddress.Get().empty()) {
    PagingThread = TPagingTCPClientThread::CreateIt();
    const TFirstConnection first = WaitForAcceptance(*PagingThread, ending);
    ask_settings = first != TFirstConnection::Accepted;
    if (ask_settings) {
      PagingThread->lconnectfailed = false;
      intro = QString::fromUtf8(kSetupIntroFailed);
    }
    if (first == TFirstConnection::Refused && !ending.Requested()) {
      PagingThread->lauthorizationfailed = false;
      intro = QString::fromUtf8(kSetupIntroRefused);
      // The main window is not shown yet: the box stands on its own.
      MessagePresenter().Warning(nullptr, RefusedStationWarning(ServerAddress.Get(), ServerPort.load()));
    }
  }
  // An exit chosen from the tray while the setup dialog was open ends the program here, since the
  // message loop that would act on it has not started yet.
  const auto ending_now = [&] { return ending.Requested() || window->ExitRequested(); };
  if (ending_now()) return TStartResult::End;
  if (ask_settings) {
    const bool terminate = ShowSetupDialog(window.get(), intro);
    // Closed by its close box while no session exists (no address was ever confirmed): nothing could
    // reach the server for the whole run, so the program ends as on Cancel.
    if (terminate || !PagingThread || ending_now()) return TStartResult::End;
    window->teHalvorixIP->setText(QString::fromStdString(ServerAddress.Get()));
    window->teHalvorixPort->setText(QString::number(ServerPort.load()));
  }

  // A new acceptance so far (the setup dialog's reconnect) is answered by the requests that follow.
  DropStartupServerEvents(TStartupDrop::NewAcceptance);
  GetPagingConfigSettings();
  if (!IsStartedHidden(args)) {
    window->show();
  } else if (!NotificationAreaAvailable()) {
    // Hidden with no notification area, nothing could bring the window back: it starts minimised.
    window->showMinimized();
  }
  // Pushes that arrived while the station started are dropped. A new acceptance while the requests
  // above waited stays: they may have gone to the connection that closed, so the window asks again.
  DropStartupServerEvents(TStartupDrop::Pushes);
  window->GetZoneList();
  return ending_now() ? TStartResult::End : TStartResult::Run;
}

}  // namespace

int RunStation(QApplication& app, TSingleInstance& guard, const std::vector<std::string>& args) {
  // Released in reverse order: the window, then the signal handlers, then the session thread is ended.
  SessionEnd session_end;
  std::unique_ptr<TTerminationSignals> ending;
  std::unique_ptr<TfrmMainWin> window;
  int status = 0;
  EndOnQuit end_on_quit;
  app.installEventFilter(&end_on_quit);
  try {
    ending = std::make_unique<TTerminationSignals>();
    if (StartUp(window, *ending, args) == TStartResult::Run) {
      ending->LoopStarted();
      status = app.exec();
    }
  } catch (const std::exception& failure) {
    // Only start-up throws to here: the loop's handlers report their own failures.
    ShowStartupError(failure.what());
    status = 1;
  }
  // Whatever ran the end, the window's own end (its pages, any request they make) waits for no reply.
  RequestProgramEnd();
  app.removeEventFilter(&end_on_quit);
  guard.ReleaseGlobal();
  return status;
}

}  // namespace hx
