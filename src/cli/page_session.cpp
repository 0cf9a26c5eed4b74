// One run's connection to the paging server (see page_session.h).
#include "cli/page_session.h"

#include <thread>

#include "cli/page_failure.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"

namespace hx::page {
namespace {

// How often the greeting wait looks at the session's flags: a short look of a few atomics, bounded by
// the greeting wait.
constexpr std::chrono::milliseconds kGreetingPoll{20};
// Every blocking step of the session body wakes on its terminate request; this only bounds the unforeseen.
constexpr std::chrono::milliseconds kSessionEndWait{5000};

std::string ServerName() { return ServerAddress.Get() + ":" + std::to_string(ServerPort.load()); }

}  // namespace

PageSession::PageSession() {
  PagingThread = TPagingTCPClientThread::CreateIt();
  TPagingTCPClientThread& session = *PagingThread;
  const auto deadline = std::chrono::steady_clock::now() + kGreetingWait;
  while (!session.lconnected.load()) {
    if (session.lauthorizationfailed.load()) {
      throw PageFailure(kRefused, "the server at " + ServerName() + " refused this station");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // A connection that was made but never greeted is told apart from none at all: the first points
      // at the server, the second at the address, the port or the network.
      if (session.lconnections.load() > 0) {
        throw PageFailure(kNoServer, "the server at " + ServerName() + " did not greet this station within 5 s");
      }
      throw PageFailure(kNoServer, "cannot reach the server at " + ServerName() + " (no connection within 5 s)");
    }
    std::this_thread::sleep_for(kGreetingPoll);
  }
  // Failed attempts before the greeting are history; one after it means the connection was lost.
  session.lconnectfailed = false;
  greeted_connection_ = session.lconnections.load();
  greeted_serial_ = session.ConnectionSerial();
}

PageSession::~PageSession() {
  const std::shared_ptr<TPagingTCPClientThread> session = std::move(PagingThread);
  if (!session) return;
  session->Terminate();
  session->WaitFor(kSessionEndWait);
}

bool PageSession::ConnectionLost() const {
  // The session reconnects on its own; a second connection, or a failed attempt, says the first is gone,
  // and so does its close alone (a request's wait ends with it, before any new connection is tried).
  return PagingThread->lconnections.load() != greeted_connection_ || PagingThread->lconnectfailed.load() ||
         PagingThread->ConnectionSerial() != greeted_serial_;
}

std::string PageSession::Ask(const std::string& object, const std::string& command, const std::string& request,
                             const std::string& what) {
  if (ConnectionLost()) throw PageFailure(kNoServer, "the connection to the server at " + ServerName() + " was lost");
  std::string reply;
  SendRequest(object, command, request, reply);
  if (ConnectionLost()) throw PageFailure(kNoServer, "the connection to the server at " + ServerName() + " was lost");
  if (reply.empty()) {
    throw PageFailure(kNoServer, "no response from the server at " + ServerName() + " to the request for " + what);
  }
  return reply;
}

}  // namespace hx::page
