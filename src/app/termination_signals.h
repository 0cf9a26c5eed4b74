// An orderly end on SIGTERM, SIGINT and SIGHUP (a logout without a session manager, Ctrl+C, a closed
// terminal): the window runs its end-of-session steps, so the placement is saved and the log is flushed.
#pragma once

#include <QObject>
#include <memory>
#include <thread>

#include "platform/unique_fd.h"

class QSocketNotifier;

namespace hx {

class TTerminationSignals {
 public:
  TTerminationSignals();   // installs the handlers; throws std::system_error when the pipe cannot be made
  ~TTerminationSignals();  // puts the default handlers back
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // True once a signal asked the program to end; start-up then goes no further.
  bool Requested() const { return requested_; }
  // From now on a signal ends the message loop through the window's end-of-session steps.
  void LoopStarted() { loop_started_ = true; }

 private:
  void OnSignal();

  UniqueFd read_end_;
  UniqueFd write_end_;
  // A second pipe, watched by a thread of its own: the toolkit's loop does not run while the window's
  // thread waits for a reply, so the signal reaches that wait through this thread instead.
  UniqueFd end_read_;
  UniqueFd end_write_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::thread end_watch_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool requested_ = false;
  bool loop_started_ = false;
};

}  // namespace hx
