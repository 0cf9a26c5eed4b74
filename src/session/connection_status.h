// Whether the station is connected, as the operator is told: the status the session thread last
// published (the window's status bar and tray tip show it), and the log lines written at its changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hx {

enum class TConnectionState { Connecting, Connected, NotConnected };

struct TConnectionStatus {
  TConnectionState state = TConnectionState::Connecting;
  std::string host;
  int32_t port = 0;
  std::string reason;     // NotConnected: why, in the system's words ("Connection refused")
  bool retrying = true;   // NotConnected: the session tries again by itself (not while refused)
  bool operator==(const TConnectionStatus&) const = default;
};

// "HOST:PORT"; an IPv6 address in brackets, so its colons cannot be read as the port's.
std::string ServerEndpointText(const std::string& host, int32_t port);
// The sentence the status bar and the tray tip show.
std::string ConnectionStatusText(const TConnectionStatus& status);

// The status last published; none before a session has started.
std::optional<TConnectionStatus> CurrentConnectionStatus();
// Session thread: stores the status and, when it changed, calls every listener.
void PublishConnectionStatus(const TConnectionStatus& status);
// A listener gets each new status on the publishing thread, so it only hands it on (a queued call to
// the window). Removing one waits for a call of it in progress: once removed, it is never called again.
using TConnectionStatusListener = std::function<void(const TConnectionStatus&)>;
int AddConnectionStatusListener(TConnectionStatusListener listener);
void RemoveConnectionStatusListener(int id);

// Session thread only: follows the connection through the session's own events, publishes the status
// and writes the log lines. The lines come from here, not from the window, because the window's timer
// runs only once it has been shown: a station started hidden would otherwise log nothing. Inert until
// the first Target, so a session driven by hand (tests, fuzzing) says nothing.
class TConnectionWatch {
 public:
  enum class TLine { Write, AlreadyWritten };

  void Target(const std::string& host, int32_t port) noexcept;  // settings applied: connecting to these
  void Opened() noexcept;                                        // a TCP connection is made, no greeting yet
  void AttemptFailed(const std::string& reason, TLine line = TLine::Write) noexcept;
  void Accepted() noexcept;
  void Refused() noexcept;
  // The connection opened last has ended; nothing when none is open.
  void Ended(const std::string& reason) noexcept;

  // Distinct reasons logged in one run of failed attempts, at most: a peer that fails in ever new
  // ways cannot fill the log either.
  static constexpr std::size_t kMaxReasonsPerRun = 8;

 private:
  void Unable(const std::string& reason, bool retrying, TLine line) noexcept;
  void Publish() noexcept;

  bool targeted_ = false;
  bool open_ = false, accepted_ = false, refused_ = false;
  TConnectionStatus status_;
  // The reasons this run of failed attempts has logged. A set rather than the last one: a server that
  // restarts over and over, closing each connection and refusing the next, would otherwise alternate
  // two reasons and log a line at every retry.
  std::vector<std::string> said_;
};

}  // namespace hx
