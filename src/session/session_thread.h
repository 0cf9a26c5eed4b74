// The session thread: owns the TCP connection to the paging server, reconnects when it is lost or
// asked to, reads every frame, applies the greeting and the pushes and files replies in its queue.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/tcp_client.h"
#include "platform/thread.h"
#include "session/reply_queue.h"

namespace hx {

class TPagingTCPClientThread : public THxThread {
 public:
  // Creates and starts the session thread; it releases itself when its body ends.
  static std::shared_ptr<TPagingTCPClientThread> CreateIt();
  ~TPagingTCPClientThread() override = default;

  // Writes one frame. A failure closes the connection and is not reported: the caller only sees
  // that no reply comes. Operator's thread.
  void SendXMLCommand(const std::string& xmlstring);

  // Asks the session to reconnect with the settings as they are now (store them first).
  void RequestReconnect() { lreconnect.store(true, std::memory_order_release); }

  std::atomic<bool> lstopped{false};
  std::atomic<bool> lconnectfailed{false};
  std::atomic<bool> lconnected{false};
  std::atomic<bool> lreconnect{false};
  std::atomic<bool> lauthorizationfailed{false};
  std::atomic<bool> lemergencynotificationenabled{false};
  std::atomic<bool> lemergencynotificationdisabled{false};
  THXMessageList hxlist;

  // Timings of the loop.
  static constexpr std::chrono::milliseconds kInputWait{10};
  static constexpr std::chrono::milliseconds kPassPause{20};
  static constexpr std::chrono::milliseconds kRetryPause{480};
  // A frame or icon payload that stops arriving half way gives up after this, closing the connection,
  // so a stalled peer cannot hold the session for ever.
  static constexpr std::chrono::milliseconds kReadTimeout{5000};

 protected:
  void Execute() override;

 private:
  TPagingTCPClientThread();

  void ApplySettings();
  bool TryConnect();
  void CloseConnection() noexcept;
  std::optional<std::string> ReadXMLReply();
  void Dispatch(const std::string& text);
  void DispatchGreeting(const class TReceivedDocument& doc);
  void DispatchReply(const class TReceivedDocument& doc, const std::string& text);
  void ReadIconReply(const class TReceivedDocument& doc);

  // Created with the object (not by the body) so that a write from the operator's thread can never
  // meet a client that does not exist yet.
  std::unique_ptr<TcpClient> pgclient;
};

}  // namespace hx
