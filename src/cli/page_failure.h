// Exit statuses of halvorix-page and the failure that carries one, with its one-line message, up to main.
#pragma once

#include <stdexcept>
#include <string>

namespace hx::page {

enum ExitStatus : int {
  kDone = 0,
  kUsage = 1,       // usage or a bad argument: unknown zone or notification, a file or settings file that
                    // cannot be used, a server a page cannot reach over IPv4
  kNoServer = 2,    // refused, unresolved or not answering, no greeting in time, no reply or an unusable
                    // one, or the connection lost
  kRefused = 3,     // the server's greeting refused this station
  kBusy = 4,        // the server is sending another page
  kSendFailed = 5,  // the page could not be sent whole (or the server's reply to it was not understood)
  kLocalFailure = 6,  // this machine failed the run: standard output cannot be written, or another
                      // unexpected failure (the message names it)
  kInterrupted = 130,  // SIGINT during a send (128 + 2)
  kTerminated = 143,   // SIGTERM during a send (128 + 15)
};

class PageFailure : public std::runtime_error {
 public:
  PageFailure(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace hx::page
