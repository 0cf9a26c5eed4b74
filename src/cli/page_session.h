// One run's connection to the paging server: one TCP connection, opened for the run and never opened
// again, read by the station's own frame reader and dispatch on a thread of the run; the greeting
// waited for (at most 5 s from the start), then requests with the station's own reply wait, each
// failure turned into the run's exit status.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wake_event.h"

namespace hx {
class TPagingTCPClientThread;
}

namespace hx::page {

inline constexpr std::chrono::milliseconds kGreetingWait{5000};

class PageSession {
 public:
  // Connects to the settings' server and waits for its greeting. Throws PageFailure: kRefused when the
  // greeting refuses the station; kNoServer when the name does not resolve, the connection is refused
  // or lost, or nothing accepts the station within kGreetingWait.
  PageSession();
  // Closes the connection and ends the reading thread.
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Sends the request and returns the reply's text. Throws PageFailure(kNoServer) when no reply comes
  // within the station's reply wait, or when the connection is lost (which ends the wait at once).
  // `what` names the request in the message ("the zone list").
  std::string Ask(const std::string& object, const std::string& command, const std::string& request,
                  const std::string& what);

  // "HOST:PORT", as the messages name the server.
  const std::string& Name() const { return name_; }

  // A run is one connection: once it is lost, nothing more can be asked or sent.
  bool Lost() const { return lost_.load(); }
  // PageFailure(kNoServer) with "connection to HOST:PORT lost", when it is.
  void ThrowIfLost() const;
  // Runs `hook` once, on the reading thread, at the moment the connection is found lost (at once, on
  // the caller's thread, when it already is). The hook must be quick and must not throw.
  void OnLost(std::function<void()> hook);

 private:
  void WaitForGreeting(std::chrono::steady_clock::time_point deadline) const;
  void ReadFrames();
  void MarkLost() noexcept;
  void Close() noexcept;

  const std::string name_;  // "HOST:PORT" for the messages
  std::shared_ptr<TPagingTCPClientThread> session_;
  int socket_ = -1;  // owned by the session's client; polled here while the reader runs
  WakeEvent stop_;
  std::atomic<bool> lost_{false};
  std::mutex hook_mutex_;
  std::function<void()> hook_;  // guarded by hook_mutex_
  std::thread reader_;
};

}  // namespace hx::page
