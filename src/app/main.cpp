// Entry point: the single-instance check comes first, before the toolkit connects to the display, so
// a second copy of the session ends at once, silently and without a window.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/startup_rules.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  // Copied before the toolkit takes the options it knows out of argv.
  const std::vector<std::string> args(argv, argv + argc);

  // Answered before anything else, so a packager or a script can ask an installed copy its version
  // with no display, no settings and no other copy in the way.
  if (argc == 2 && args[1] == "--version") {
    std::printf("halvorix-paging (Halvorix Paging Station) %s\n", HX_STATION_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }

  hx::TSingleInstance guard(hx::DefaultInstanceLockPaths(hx::kInstanceName));
  bool running = false;
  std::string guard_failure;
  try {
    running = guard.CheckAppAlreadyRunning();
  } catch (const hx::InstanceGuardError& failure) {
    guard_failure = failure.what();
  }
  // Another copy runs in this session. (Nothing in the station reacts to a restore request, so none
  // is sent: the first copy goes on as before.)
  if (running) return 0;

  QApplication app(argc, argv);
  if (!guard_failure.empty()) {
    hx::ShowStartupError(guard_failure);
    return 1;
  }
  if (!guard.AcquireGlobal()) {
    // The lines are joined by carriage returns; the toolkit and a terminal break lines at line feeds.
    const QString text = QString::fromUtf8(hx::kOtherAccountWarning).replace(QChar('\r'), QChar('\n'));
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(hx::kApplicationTitle), text, QMessageBox::Ok);
    box.exec();
    // Unlike a second copy of the same session, this start did not do what was asked: say so.
    return 1;
  }
  return hx::EndStation(hx::RunStation(app, guard, args));
}
