// One run's connection to the paging server: the station's session thread, started for the run, the
// greeting waited for (at most 5 s), then requests with the station's own reply wait, each failure
// turned into the run's exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hx::page {

inline constexpr std::chrono::milliseconds kGreetingWait{5000};

class PageSession {
 public:
  // Starts the session thread towards the settings' server and waits for its greeting. Throws
  // PageFailure: kRefused when the greeting refuses the station, kNoServer when none accepts it in time.
  PageSession();
  // Ends the session thread (bounded).
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Sends the request and returns the reply's text. Throws PageFailure(kNoServer) when no reply comes
  // within the station's reply wait, or when the connection the greeting came on is gone. `what` names
  // the request in the message ("the zone list").
  std::string Ask(const std::string& object, const std::string& command, const std::string& request,
                  const std::string& what);

 private:
  bool ConnectionLost() const;

  uint32_t greeted_connection_ = 0;
  uint64_t greeted_serial_ = 0;  // the greeted connection, as TPagingTCPClientThread::ConnectionSerial names it
};

}  // namespace hx::page
