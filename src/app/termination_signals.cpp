// The signal handler only writes one byte into a pipe (all it may safely do); the toolkit's loop reads
// it and ends the program the way the end of a desktop session does.
#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "ui/main_window.h"
#include "ui/setup_dialog.h"

namespace hx {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> SignalWriteFd{-1};

extern "C" void NoteSignal(int) {
  const int saved = errno;
  const int fd = SignalWriteFd.load();
  const char byte = 1;
  if (fd >= 0) [[maybe_unused]] ssize_t rc = ::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_end_ = MakeUniqueFd(fds[0]);
  write_end_ = MakeUniqueFd(fds[1]);
  SignalWriteFd = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { OnSignal(); });
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  for (int sig : kSignals) std::signal(sig, SIG_DFL);
  SignalWriteFd = -1;
}

void TTerminationSignals::OnSignal() {
  char bytes[16];
  while (::read(read_end_.get().fd, bytes, sizeof bytes) > 0) {
  }
  requested_ = true;
  // A dialog in front (the setup dialog while starting, a box or an options dialog later) goes first.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // The setup dialog ignores a close while it waits for the server; it closes once the wait is over.
    if (auto* setup = qobject_cast<TfrmSetup*>(modal)) {
      setup->CloseWhenIdle();
    } else {
      modal->close();
    }
  }
  // Before the loop start-up sees the request itself and goes no further.
  if (!loop_started_) return;
  if (frmMainWin != nullptr) {
    frmMainWin->QueryEndSession();
    frmMainWin->close();
  }
  QCoreApplication::quit();
}

}  // namespace hx
