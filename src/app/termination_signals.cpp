// The signal handler only writes one byte into a pipe (all it may safely do); the toolkit's loop reads
// it and ends the program the way the end of a desktop session does.
#include "app/termination_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "session/program_end.h"
#include "ui/main_window.h"
#include "ui/setup_dialog.h"

namespace hx {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<int> SignalWriteFd{-1};
std::atomic<int> EndWriteFd{-1};

extern "C" void NoteSignal(int) {
  const int saved = errno;
  const char byte = 1;
  for (const std::atomic<int>* target : {&SignalWriteFd, &EndWriteFd}) {
    const int fd = target->load();
    if (fd >= 0) [[maybe_unused]] ssize_t rc = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_end = MakeUniqueFd(fds[0]);
  write_end = MakeUniqueFd(fds[1]);
}

// Sets the end latch at the first signal; returns then, or when `stop_fd` turns readable.
void WatchForEnd(int signal_fd, int stop_fd) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;  // the signal itself may land on this thread
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      RequestProgramEnd();
      return;
    }
  }
}

}  // namespace

TTerminationSignals::TTerminationSignals() {
  MakePipe(read_end_, write_end_);
  MakePipe(end_read_, end_write_);
  MakePipe(stop_read_, stop_write_);
  notifier_ = std::make_unique<QSocketNotifier>(read_end_.get().fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { OnSignal(); });
  // Last of what can fail, so a throw never leaves a running thread behind.
  end_watch_ = std::thread(WatchForEnd, end_read_.get().fd, stop_read_.get().fd);
  SignalWriteFd = write_end_.get().fd;
  EndWriteFd = end_write_.get().fd;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  for (int sig : kSignals) std::signal(sig, SIG_DFL);
  SignalWriteFd = -1;
  EndWriteFd = -1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t rc = ::write(stop_write_.get().fd, &byte, 1);
  end_watch_.join();
}

void TTerminationSignals::OnSignal() {
  char bytes[16];
  while (::read(read_end_.get().fd, bytes, sizeof bytes) > 0) {
  }
  requested_ = true;
  RequestProgramEnd();  // the watcher has normally done so already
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
