// The session thread: owns the TCP connection to the paging server, reconnects when it is lost or
// asked to, reads every frame, applies the greeting and the pushes and files replies in its queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/tcp_client.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"
#include "platform/wake_event.h"
#include "session/connection_status.h"
#include "session/reply_queue.h"

namespace hx {

class TPagingTCPClientThread : public THxThread {
 public:
  // Creates and starts the session thread; it releases itself when its body ends.
  static std::shared_ptr<TPagingTCPClientThread> CreateIt();
  ~TPagingTCPClientThread() override = default;

  // For tests and fuzzing: a session whose body never runs. Hand it a connected socket with Adopt and
  // drive the real frame reader and dispatch with ReadAndDispatchOnce on the caller's thread.
  static std::shared_ptr<TPagingTCPClientThread> CreateUnstarted();
  void Adopt(UniqueFd connected_fd) { pgclient->Adopt(std::move(connected_fd)); }
  // If input is waiting, reads one frame (and the icon payload behind an icon reply) and applies it.
  // False once the connection is gone. A frame cut short waits for the read time-out unless the peer's
  // end is closed, so close it once everything is written.
  bool ReadAndDispatchOnce();
  // For a caller that drives ReadAndDispatchOnce: true while a frame's bytes wait in the session's own
  // buffer, where a wait on the socket would not see them.
  bool InputWaiting() const noexcept { return pgclient->InputWaiting(); }

  // Writes one frame and says which connection it went out on (ConnectionSerial), none when it could
  // not be written. A failure closes the connection and is not reported otherwise: the caller only
  // sees that no reply comes. Operator's thread.
  std::optional<uint64_t> SendXMLCommand(const std::string& xmlstring);
  // A connection is up (connected, and not found closed or broken). Any thread.
  bool ConnectionUp() const noexcept { return pgclient->Connected(); }
  // Changes whenever a connection is made or closed; a close wakes the reply waits (ReplyFiled), which
  // then see that the connection their request went out on is gone. Any thread.
  uint64_t ConnectionSerial() const noexcept { return pgclient->Serial(); }

  // Asks the session to reconnect with the settings as they are now (store them first).
  void RequestReconnect() noexcept {
    lreconnect.store(true, std::memory_order_release);
    abandon_.Signal();
  }

  std::atomic<bool> lstopped{false};
  std::atomic<bool> lconnectfailed{false};
  std::atomic<bool> lconnected{false};
  std::atomic<bool> lreconnect{false};
  std::atomic<bool> lauthorizationfailed{false};
  // Connections made so far: one that grows after a greeting tells a watcher that the connection it was
  // greeted on has been lost (the session reconnects without a word).
  std::atomic<uint32_t> lconnections{0};
  // Reconnect requests taken so far, and their count as it stood at the last accepting greeting and at
  // the last failed connection attempt: whoever asked for a reconnect (and noted the count it would
  // make) tells from them how the connection with the new settings went.
  std::atomic<uint32_t> lreconnects{0};
  std::atomic<uint32_t> lacceptedafter{0};
  std::atomic<uint32_t> lfailedafter{0};
  THXMessageList hxlist;

  // Timings of the loop. An idle connected session sleeps until the server sends, closes, or a
  // terminate or reconnect request wakes it; after each frame it pauses one pass, so frames that arrive
  // together are handled one per pass. A request written ends the pause: its caller is waiting.
  static constexpr std::chrono::milliseconds kPassPause{20};
  static constexpr std::chrono::milliseconds kRetryPause{480};
  // A frame or icon payload that stops arriving half way gives up after this, closing the connection,
  // so a stalled peer cannot hold the session for ever (a terminate request ends the read at once).
  static constexpr std::chrono::milliseconds kReadTimeout{5000};

 protected:
  void Execute() override;
  void TerminateRequested() noexcept override { abandon_.Signal(); }

 private:
  enum class Attempt { Connected, Failed, Interrupted };

  TPagingTCPClientThread();

  void RunPass();
  void RecoverFrom(const char* what) noexcept;
  void Pause(std::chrono::milliseconds duration) noexcept;
  void ApplySettings();
  Attempt TryConnect();
  void CloseConnection() noexcept;
  std::optional<std::string> ReadXMLReply();
  void Dispatch(const std::string& text);
  void DispatchGreeting(const class TReceivedDocument& doc);
  void DispatchReply(const class TReceivedDocument& doc, const std::string& text);
  void ReadIconReply(const class TReceivedDocument& doc);

  // Signalled by Terminate and RequestReconnect: every wait of the body ends on it, a frame half read
  // included, since what it was read for is given up.
  WakeEvent abandon_;
  // Signalled by a request written: it only cuts the pause between two frames short. A frame being read
  // goes on, as the reply the writer waits for may come right behind it.
  WakeEvent request_written_;
  // Created with the object (not by the body) so that a write from the operator's thread can never
  // meet a client that does not exist yet.
  std::unique_ptr<TcpClient> pgclient;
  // The TCP port of the settings last applied lies in 1-65535. Session thread only.
  bool port_usable_ = false;
  // What the operator is told of the connection (status bar, tray tip, log). Session thread only.
  TConnectionWatch watch_;
};

}  // namespace hx
