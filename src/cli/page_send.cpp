// The send command of halvorix-page: the zones checked against the server's list, SENDPAGE, then the
// station's file sender at playing speed on the bytes checked; Ctrl+C, SIGTERM or the loss of the
// connection stops the page before its next frame.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "audio/stream_thread.h"
#include "cli/page_commands.h"
#include "cli/page_failure.h"
#include "cli/progress_bar.h"
#include "platform/destination_resolver.h"
#include "platform/ip_port.h"
#include "platform/system_helpers.h"
#include "session/protocol.h"
#include "session/send_page_reply.h"
#include "session/settings.h"

namespace hx::page {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the stop signal's handler may only touch lock-free atomics");

// Written by the handler, read by the sender before each frame and by the waiting loop below.
std::atomic<bool> g_halt{false};
std::atomic<int> g_stop_signal{0};
std::atomic<int> g_wake_fd{-1};

void WakeTheWait() noexcept {
  if (const int fd = g_wake_fd.load(); fd >= 0) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);
  }
}

void OnConnectionLost() noexcept {
  g_halt.store(true);
  WakeTheWait();
}

extern "C" void OnStopSignal(int sig) {
  const int saved_errno = errno;
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, sig);
  // The sender sees this before its next frame, however late the waiting thread wakes.
  g_halt.store(true);
  WakeTheWait();
  errno = saved_errno;
}

// SIGINT and SIGTERM caught from the page request on (before it they end the run as usual: nothing is
// being sent); a pipe wakes the waiting loop at once.
class StopSignals {
 public:
  StopSignals() : wake_fd_(WakePipeReadEnd()) {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first stop signal caught, or 0.
  int Caught() const { return g_stop_signal.load(); }
  // Waits up to `wait` for a stop signal (the progress bar's redraw interval bounds it).
  void WaitUpTo(std::chrono::milliseconds wait) const {
    pollfd p{wake_fd_, POLLIN, 0};
    (void)poll(&p, 1, static_cast<int>(wait.count()));
  }

 private:
  // The pipe stays open for the rest of the run: a handler on another thread may be writing to it at any
  // moment, and a closed number could meanwhile name another file. Without it (-1) the wait only times out.
  static int WakePipeReadEnd() {
    static const int read_end = [] {
      int fds[2] = {-1, -1};
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
      g_wake_fd.store(fds[1]);
      return fds[0];
    }();
    return read_end;
  }

  const int wake_fd_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

constexpr std::chrono::milliseconds kRedrawInterval{100};
// Terminate cuts the sender's pacing wait and host lookup short; this only bounds the unforeseen.
constexpr std::chrono::milliseconds kSenderEndWait{5000};

PageFailure Stopped(int sig) {
  return PageFailure(sig == SIGINT ? kInterrupted : kTerminated, std::string("page stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
}

// The server's IPv4 address in dotted form: the file sender sends over IPv4 only, so a server without
// one is refused before the page is asked for, rather than granted a page that cannot then be sent.
// The sender is given the address found here, so the address checked is the address sent to.
std::string PageDestination(const std::string& host) {
  std::string error;
  const std::optional<in_addr> address = SystemHostAddressLookup(host, error);
  char dotted[INET_ADDRSTRLEN] = {};
  if (!address || inet_ntop(AF_INET, &*address, dotted, sizeof dotted) == nullptr) {
    throw PageFailure(kUsage, "pages go over IPv4 only, and the server " + host + " has no IPv4 address" +
                                  (error.empty() ? std::string() : " (" + error + ")") + "; nothing was asked for");
  }
  return dotted;
}

}  // namespace

int SendFilePage(PageSession& session, const PageOptions& options, const PageFile& file) {
  std::vector<std::string> unknown;
  const std::vector<std::string> zones = ZonesToPage(FetchZoneNames(session), options.names, unknown);
  if (!unknown.empty()) {
    throw PageFailure(kUsage, std::string(unknown.size() == 1 ? "unknown zone: " : "unknown zones: ") +
                                  QuotedNames(unknown) + " (halvorix-page zones lists them)");
  }
  if (const int32_t port = ServerUDPPort.load(); !IsIpPort(port)) {
    throw PageFailure(kUsage, "UDP port " + std::to_string(port) + " is outside 1-65535");
  }
  const std::string destination = PageDestination(ServerAddress.Get());
  const std::vector<std::string> addresses = GetLocalIPList();
  // The server is told where the page comes from; without an address of its own nothing is asked for.
  if (addresses.empty()) throw PageFailure(kSendFailed, "this machine has no network address to send the page from");
  const bool show_progress = !options.quiet && isatty(STDERR_FILENO) == 1;
  const double total_ms = file.frames.duration_ms;

  const StopSignals signals;
  // The run is one connection: its loss stops the sender before its next frame, as a stop signal does,
  // and wakes the wait below.
  session.OnLost([] { OnConnectionLost(); });
  const std::string reply =
      session.Ask("PAGING", "SENDPAGE", SendPageRequest(zones, addresses.front()), "a page");
  if (const int sig = signals.Caught()) throw Stopped(sig);
  const TSendPageDecision page = DecideSendPage(reply);
  if (page.busy()) {
    // The station's own warning, its two lines on one.
    throw PageFailure(kBusy, "Another page is currently being sent. Please wait and retry in a few seconds.");
  }
  if (!page.go_ahead()) throw PageFailure(kSendFailed, "the server's reply to the page request was not understood");

  TStreamThread::Options sender_options;
  sender_options.log = [](const std::string&) {};  // no log: a failure comes back through the end note
  sender_options.halt = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &g_halt);
  sender_options.bytes = file.bytes;  // the bytes checked, whatever became of the file since
  auto sender = std::make_unique<TStreamThread>(destination, ServerUDPPort.load(), file.path, page.audioformat,
                                                page.usertp, std::move(sender_options));
  ProgressBar progress(stderr, show_progress, total_ms);
  const auto start = std::chrono::steady_clock::now();
  while (!sender->Finished()) {
    progress.Show(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    signals.WaitUpTo(kRedrawInterval);
    const int sig = signals.Caught();
    if (sig != 0 || session.Lost()) {
      TStreamThread::Release(sender, kSenderEndWait);
      if (sig != 0) throw Stopped(sig);
      session.ThrowIfLost();
    }
  }
  // A page that ended because the connection went is told as that, not as a short page.
  session.ThrowIfLost();
  if (const std::optional<std::string> reason = sender->EndNote()->Reason()) {
    throw PageFailure(kSendFailed, "the page ended early: " + *reason);
  }
  // Done means every frame went out: anything less is a page the zones did not hear whole.
  if (const uint64_t sent = sender->FramesSent(); sent != file.frames.count || sent == 0) {
    throw PageFailure(kSendFailed, "the page ended early: " + std::to_string(sent) + " of " +
                                       std::to_string(file.frames.count) + " frames sent");
  }
  progress.Show(total_ms);
  return kDone;
}

}  // namespace hx::page
