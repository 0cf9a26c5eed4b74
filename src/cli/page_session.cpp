// One run's connection to the paging server (see page_session.h).
#include "cli/page_session.h"

#include <poll.h>

#include <cerrno>

#include "cli/page_connect.h"
#include "cli/page_failure.h"
#include "platform/thread.h"
#include "session/program_end.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"

namespace hx::page {
namespace {

// How often the greeting wait looks at the session's flags: a short look of a few atomics, bounded by
// the greeting wait.
constexpr std::chrono::milliseconds kGreetingPoll{20};

std::string ServerName() { return ServerAddress.Get() + ":" + std::to_string(ServerPort.load()); }

}  // namespace

PageSession::PageSession() : name_(ServerName()) {
  const auto deadline = std::chrono::steady_clock::now() + kGreetingWait;
  UniqueFd socket = ConnectToServer(ServerAddress.Get(), static_cast<uint16_t>(ServerPort.load()), deadline);
  socket_ = socket.get().fd;
  // The station's session, without its body: it never connects again. This run's thread drives its
  // frame reader and dispatch on the one connection, so the greeting, the replies and the pushes are
  // read exactly as the station reads them.
  session_ = TPagingTCPClientThread::CreateUnstarted();
  session_->Adopt(std::move(socket));
  PagingThread = session_;
  reader_ = std::thread([this] { ReadFrames(); });
  try {
    WaitForGreeting(deadline);
  } catch (...) {
    Close();  // no destructor runs for an object whose constructor threw
    throw;
  }
}

void PageSession::WaitForGreeting(std::chrono::steady_clock::time_point deadline) const {
  while (!session_->lconnected.load()) {
    if (session_->lauthorizationfailed.load()) {
      throw PageFailure(kRefused, "the server at " + name_ + " refused this station");
    }
    ThrowIfLost();
    if (std::chrono::steady_clock::now() >= deadline) {
      throw PageFailure(kNoServer, "the server at " + name_ + " did not greet this station within 5 s");
    }
    std::this_thread::sleep_for(kGreetingPoll);
  }
}

PageSession::~PageSession() { Close(); }

void PageSession::Close() noexcept {
  stop_.Signal();
  if (session_) session_->Terminate();  // ends a frame being read half way
  if (reader_.joinable()) reader_.join();
  PagingThread.reset();
}

void PageSession::ReadFrames() {
  NameThisThread("hx-page-reader");
  for (;;) {
    if (!session_->ReadAndDispatchOnce()) {
      if (!session_->Terminated()) MarkLost();
      return;
    }
    // Frames that came together wait in the session's buffer, where the socket's readiness cannot show them.
    if (session_->InputWaiting()) continue;
    pollfd p[2] = {{socket_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
    int rc;
    do {
      rc = poll(p, 2, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || (p[1].revents & POLLIN) != 0) return;
  }
}

void PageSession::MarkLost() noexcept {
  lost_.store(true);
  // A reply wait in progress ends at once: what it waits for can no longer come.
  RequestProgramEnd();
  std::lock_guard<std::mutex> lock(hook_mutex_);
  if (hook_) hook_();
}

void PageSession::OnLost(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(hook_mutex_);
  hook_ = std::move(hook);
  if (lost_.load() && hook_) hook_();
}

void PageSession::ThrowIfLost() const {
  if (lost_.load()) throw PageFailure(kNoServer, "connection to " + name_ + " lost");
}

std::string PageSession::Ask(const std::string& object, const std::string& command, const std::string& request,
                             const std::string& what) {
  ThrowIfLost();
  std::string reply;
  SendRequest(object, command, request, reply);
  // A reply that came before the connection went is the answer all the same.
  if (!reply.empty()) return reply;
  ThrowIfLost();
  throw PageFailure(kNoServer, "no response from the server at " + name_ + " to the request for " + what);
}

}  // namespace hx::page
