// The main window's menus and tray icon, and the commands behind them: start with the desktop
// session, help, and the two dialogs.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/system_helpers.h"
#include "session/settings.h"
#include "ui/about_dialog.h"
#include "ui/help_window.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/soundcard_dialog.h"

namespace hx {

void TfrmMainWin::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  CloseWindow1 = file->addAction(QStringLiteral("Close Window"), this, &TfrmMainWin::CloseWindow1Click);
  Exit1 = file->addAction(QStringLiteral("Exit Halvorix Paging Station"), this, &TfrmMainWin::Exit1Click);

  QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
  ProgramOptions1 = options->addAction(QStringLiteral("Options..."), this, &TfrmMainWin::ProgramOptions1Click);
  StartHalvorixonStartup1 = options->addAction(QStringLiteral("Start Halvorix on Startup"), this,
                                               &TfrmMainWin::StartHalvorixonStartup1Click);
  StartHalvorixonStartup1->setCheckable(true);

  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  Contents1 = help->addAction(QStringLiteral("Contents..."), this, &TfrmMainWin::Contents1Click);
  help->addSeparator();
  AboutHalvorixPagingStation1 = help->addAction(QStringLiteral("About Halvorix Paging Station..."), this,
                                                &TfrmMainWin::AboutHalvorixPagingStation1Click);

  PopupMenu1 = new QMenu(this);
  ViewHalvorixPagingStation1 = PopupMenu1->addAction(QStringLiteral("View Halvorix Paging Station"), this,
                                                     &TfrmMainWin::ViewHalvorixPagingStation1Click);
  ExitHalvorixPagingStation1 = PopupMenu1->addAction(QStringLiteral("Exit Halvorix Paging Station"), this,
                                                     &TfrmMainWin::ExitHalvorixPagingStation1Click);
}

void TfrmMainWin::BuildTrayIcon() {
  // Added once and kept for the program's life. Without a notification area (offscreen, a bare X
  // server) showing it does nothing and the window still works.
  TrayIcon = new QSystemTrayIcon(windowIcon(), this);
  TrayIcon->setToolTip(QStringLiteral("Halvorix Paging Station"));
  // The right button pops the menu up at the cursor; the toolkit does that for a context menu.
  TrayIcon->setContextMenu(PopupMenu1);
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) Details1Click();
  });
  TrayIcon->show();
}

void TfrmMainWin::ApplyStartWithWindows(bool on, TAutostartRequest request) {
  // The entry has one name for every copy of the program (an installed one, a portable one, the one
  // scripts/run starts), so it may start another copy. The setting applied at a start never touches
  // such an entry: it is left as it is whether the setting is on or off. The operator ticking the menu
  // item asks for this copy to start with the session: that replaces another copy's entry. An entry of
  // a copy since deleted starts nothing: it is replaced with this copy's, or removed, as this one's.
  const std::string program = ExeFileName.Get();
  // The menu item and the setting say whether this copy really starts with the session: ticked only
  // while an entry that starts this copy stands there, never for another copy's entry.
  const TAutostartEntry found = FindAutostartEntry(kAutostartEntryName, program);
  bool starts = found == TAutostartEntry::ThisProgram;
  std::optional<std::runtime_error> failure;
  try {
    if (on && (found != TAutostartEntry::Another || request == TAutostartRequest::Operator)) {
      WriteAutostartEntry(kAutostartEntryName, program, kAutostartParameter);
      starts = true;
    } else if (!on && (found == TAutostartEntry::ThisProgram || found == TAutostartEntry::Stale)) {
      DeleteAutostartEntry(kAutostartEntryName);
      starts = false;
    }
  } catch (const std::exception& e) {
    failure.emplace(e.what());
    // After a failed step the entry is looked at again: an old one that could not be replaced or
    // removed still starts this copy.
    starts = FindAutostartEntry(kAutostartEntryName, program) == TAutostartEntry::ThisProgram;
  }
  StartHalvorixonStartup1->setChecked(starts);
  AutoStartFlag = starts;
  if (failure) ReportFailure(*failure);
  SaveSettingsReported();
}

void TfrmMainWin::StartHalvorixonStartup1Click() {
  ApplyStartWithWindows(!AutoStartFlag.load(), TAutostartRequest::Operator);
}

void TfrmMainWin::Contents1Click() {
  // The program folder: the executable's own, not the data folder (an installed copy keeps its data
  // apart from the files installed with it).
  const std::string exe = ExeFileName.Get();
  const std::string program_folder = exe.substr(0, exe.rfind('/') + 1);
  const std::string path =
      HelpFilePath(program_folder, IsInstalledProgramFolder(program_folder), kHelpFileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    MessagePresenter().Warning(this, QStringLiteral("Unable to find help file: ") + QString::fromStdString(path));
    return;
  }
  ShowHelpWindow(this, QString::fromStdString(path));
}

void TfrmMainWin::ProgramOptions1Click() { ShowSoundCardDialog(this); }

void TfrmMainWin::AboutHalvorixPagingStation1Click() { ShowAboutDialog(this); }

}  // namespace hx
