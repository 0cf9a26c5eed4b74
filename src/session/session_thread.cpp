// The session thread: connection, reconnection, frame reading and dispatch.
#include "session/session_thread.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <mutex>

#include "platform/code_page.h"
#include "platform/ip_port.h"
#include "platform/system_error_text.h"
#include "session/protocol.h"
#include "session/session_log.h"
#include "session/session_state.h"
#include "session/settings.h"

namespace hx {

// The newest record is never dropped, so a reply being waited for is found as long as one more of the
// largest records (a frame's text, decoded, or an icon payload) fits beside it.
static_assert(THXMessageList::kDefaultByteLimit >= 2 * static_cast<std::size_t>(kMaxFrameBytes));

TPagingTCPClientThread::TPagingTCPClientThread()
    : THxThread(Release::Self), pgclient(std::make_unique<TcpClient>()) {
  pgclient->SetReadTimeout(kReadTimeout);
  pgclient->SetWakeFd(abandon_.Fd());
}

std::shared_ptr<TPagingTCPClientThread> TPagingTCPClientThread::CreateIt() {
  std::shared_ptr<TPagingTCPClientThread> thread(new TPagingTCPClientThread());
  thread->Start();
  return thread;
}

std::shared_ptr<TPagingTCPClientThread> TPagingTCPClientThread::CreateUnstarted() {
  return std::shared_ptr<TPagingTCPClientThread>(new TPagingTCPClientThread());
}

void TPagingTCPClientThread::ApplySettings() {
  const std::string host = ServerAddress.Get();
  pgclient->SetHost(host);
  // The settings keep a port as typed; cut to 16 bits it would name another port (65536 + X is X), so
  // one outside the range is not tried at all: every attempt fails, as with a server that is down,
  // and the line says why once for these settings rather than at every retry.
  const int32_t port = ServerPort.load();
  port_usable_ = IsIpPort(port);
  watch_.Target(host, port);
  if (port_usable_) {
    pgclient->SetPort(static_cast<uint16_t>(port));
  } else {
    const std::string why = "TCP port " + std::to_string(port) + " is outside 1-65535";
    SessionLog("Not connecting to the server: " + why);
    // That line is this run's: the status bar shows the reason, the log does not say it twice.
    watch_.AttemptFailed(why, TConnectionWatch::TLine::AlreadyWritten);
  }
}

TPagingTCPClientThread::Attempt TPagingTCPClientThread::TryConnect() {
  if (!port_usable_) return Attempt::Failed;
  try {
    pgclient->Connect();
    lconnections.fetch_add(1);
    watch_.Opened();
    return Attempt::Connected;
  } catch (const SocketInterrupted&) {
    // Cut short by a terminate or reconnect request: no verdict on the server, so no failure flag.
    return Attempt::Interrupted;
  } catch (const SocketError& e) {
    watch_.AttemptFailed(e.Reason());
    return Attempt::Failed;
  }
}

void TPagingTCPClientThread::CloseConnection() noexcept {
  pgclient->Disconnect();
  // A wait whose request went out on this connection ends now rather than at its time limit: nothing
  // can answer it any more. Every reply the connection brought was filed before this point, so the wait
  // still takes its own first. The lock orders the wake after any wait's look at the connection.
  { const std::lock_guard<std::mutex> lock(SessionMutex()); }
  ReplyFiled().notify_all();
  // What a wait in progress would take stays: a server may answer and close at once, and its answer then
  // stands here before the waiting request has been scheduled to take it. Everything else goes: a reply
  // that no request waits for answers one that the server of the next connection never saw, and would
  // otherwise hold its memory (an icon: up to a frame) until a request of its kind drops it.
  try {
    const std::size_t dropped = hxlist.DropUnclaimed();
    if (dropped > 0) {
      SessionLog("Connection closed: dropped " + std::to_string(dropped) + " unclaimed repl" +
                 (dropped == 1 ? "y" : "ies"));
    }
  } catch (...) {
    // Out of memory: the records stay until the next close; the connection is closed all the same.
  }
}

void TPagingTCPClientThread::Pause(std::chrono::milliseconds duration) noexcept {
  pollfd p[2] = {{abandon_.Fd(), POLLIN, 0}, {request_written_.Fd(), POLLIN, 0}};
  (void)poll(p, 2, static_cast<int>(duration.count()));
}

void TPagingTCPClientThread::Execute() {
  NameThisThread("hx-session");  // so a process viewer can tell it apart
  bool settings_applied = false;
  while (!lstopped.load() && !Terminated()) {
    // No failure ends the session: whatever a pass throws (a socket error is handled inside, so this is
    // memory or a fault of our own) drops the connection, and the next pass connects again.
    try {
      if (!settings_applied) {
        ApplySettings();
        settings_applied = true;
      }
      RunPass();
    } catch (const std::exception& e) {
      RecoverFrom(e.what());
    } catch (...) {
      RecoverFrom("unknown exception");
    }
  }
  CloseConnection();
}

void TPagingTCPClientThread::RecoverFrom(const char* what) noexcept {
  // The session itself gives the connection up; the line below tells why.
  watch_.Ended(SystemErrorText(ECONNABORTED));
  CloseConnection();
  try {
    SessionLog(std::string("Server session error: ") + what + "; reconnecting");
  } catch (...) {
  }
  // A failure that repeats on every connection must not turn the loop into a busy one.
  Pause(kRetryPause + kPassPause);
}

void TPagingTCPClientThread::RunPass() {
  // The flags are read after the drain, so a request made after this point still wakes the waits below.
  abandon_.Drain();
  request_written_.Drain();
  // A refusal by the connection about to be closed goes with it, cleared before the request counts as
  // taken: whoever sees the request taken reads a refusal only from the new connection's greeting.
  if (lreconnect.load(std::memory_order_acquire)) lauthorizationfailed.store(false);
  // The settings are read only after the flag is taken, so they are the ones stored before it was set.
  if (lreconnect.exchange(false, std::memory_order_acq_rel)) {
    lreconnects.fetch_add(1);
    CloseConnection();
    ApplySettings();
    if (TryConnect() == Attempt::Interrupted) return;
  }
  if (Terminated() || lstopped.load()) return;
  if (pgclient->Connected()) {
    switch (pgclient->WaitForInput(-1)) {
      case TcpClient::Wait::Woken:
        return;
      case TcpClient::Wait::Input:
        if (ReadAndDispatchOnce()) Pause(kPassPause);
        break;
      default:
        break;
    }
  }
  if (!pgclient->Connected()) {
    // A request to stop or reconnect cut it short: no loss. Otherwise the client tells why it broke;
    // without a reason of its own, the session closed it on a frame it could not take.
    if (!Terminated() && !lstopped.load() && !lreconnect.load()) {
      const std::string why = pgclient->BreakReason();
      watch_.Ended(why.empty() ? SystemErrorText(EPROTO) : why);
    }
    // A connection found broken is closed here, on the only thread that closes it.
    CloseConnection();
    if (Terminated()) return;
    switch (TryConnect()) {
      case Attempt::Connected:
        // One pass's pause, so a server that accepts and closes at once is not hammered.
        Pause(kPassPause);
        break;
      case Attempt::Failed:
        lfailedafter.store(lreconnects.load());
        lconnectfailed.store(true);
        Pause(kRetryPause + kPassPause);
        break;
      case Attempt::Interrupted:
        break;
    }
  }
}

bool TPagingTCPClientThread::ReadAndDispatchOnce() {
  if (pgclient->WaitForInput(0) == TcpClient::Wait::Input && pgclient->InputWaiting()) {
    if (std::optional<std::string> text = ReadXMLReply()) Dispatch(*text);
  }
  return pgclient->Connected();
}

std::optional<uint64_t> TPagingTCPClientThread::SendXMLCommand(const std::string& xmlstring) {
  const std::string frame = EncodeFrame(xmlstring);
  uint64_t written_on = 0;
  try {
    written_on = pgclient->Write(frame.data(), frame.size());
  } catch (const SocketError&) {
    // The client has shut the connection down; the session notices it and reconnects.
    return std::nullopt;
  }
  // The caller now waits for the reply: the pause after the last frame is cut short, so the reply is
  // read as soon as it arrives rather than one pass later.
  request_written_.Signal();
  return written_on;
}

std::optional<std::string> TPagingTCPClientThread::ReadXMLReply() {
  try {
    const auto count = static_cast<int32_t>(pgclient->ReadUInt32BE());
    // A negative or absurd count means the stream is out of step or hostile: start again rather than
    // allocate for it or read on from the middle of something else.
    if (count < 0 || count > kMaxFrameBytes) {
      CloseConnection();
      return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    pgclient->ReadExact(bytes.data(), bytes.size());
    std::string text = AnsiDecode(bytes);
    // The bytes 0x80-0x9F decode to three bytes each: the queue's bound speaks of what is stored, so a
    // text that grew past the largest frame is dropped. The whole frame was read: the stream stays in step.
    if (text.size() > static_cast<std::size_t>(kMaxFrameBytes)) {
      SessionLog("Server frame dropped: " + std::to_string(text.size()) + " bytes once decoded");
      return std::nullopt;
    }
    return text;
  } catch (const SocketError&) {
    CloseConnection();
    return std::nullopt;
  }
}

void TPagingTCPClientThread::Dispatch(const std::string& text) {
  TReceivedDocument doc;
  if (!doc.Parse(text)) return;
  const std::string root = doc.RootName();
  if (root == "HXSERVER") {
    DispatchGreeting(doc);
  } else if (root == "HXAPPSERVER") {
    DispatchReply(doc, text);
  }
}

void TPagingTCPClientThread::DispatchGreeting(const TReceivedDocument& doc) {
  if (doc.Attribute(0, 0) != "WELCOME" || doc.Attribute(1, 0) != "WELCOME") return;
  const std::optional<std::string> accepted_text = doc.Attribute(2, 2);
  if (!accepted_text) return;
  const std::optional<bool> accepted = ReadBooleanText(*accepted_text);
  if (!accepted) return;  // not Boolean text: the greeting is dropped whole
  if (*accepted) {
    watch_.Accepted();
    // Start-up asks the first server accepting the station for its notifications; a later acceptance
    // comes after a reconnect, possibly to another server, whose notifications are asked for anew.
    lacceptedafter.store(lreconnects.load());
    if (lconnected.exchange(true)) PostServerEvent({TServerEventKind::AcceptedAgain, {}});
  } else {
    lauthorizationfailed.store(true);
    watch_.Refused();
  }
  if (std::optional<THXAudioFormat> format = AudioFormatFromText(doc.Attribute(2, 3).value_or(""))) {
    ServerAudioFormat.store(*format);
  }
}

void TPagingTCPClientThread::DispatchReply(const TReceivedDocument& doc, const std::string& text) {
  const std::optional<std::string> object = doc.Attribute(0, 0);
  const std::optional<std::string> command = doc.Attribute(1, 0);
  if (!object || !command) return;

  if (*object == "NOTIFICATION") {
    if (*command == "NOTIFICATIONACTIVATED") {
      const std::optional<std::string> caption = doc.Attribute(2, 0);
      if (!caption) return;
      if (!caption->empty()) PostServerEvent({TServerEventKind::Activated, *caption});
      return;
    }
    if (*command == "NOTIFICATIONSTOPPED") {
      PostServerEvent({TServerEventKind::Stopped, {}});
      return;
    }
    if (*command == "ENABLENOTIFICATION") {
      NotificationsEnabled.store(true);
      PostServerEvent({TServerEventKind::Enabled, {}});
      return;
    }
    if (*command == "DISABLENOTIFICATION") {
      NotificationsEnabled.store(false);
      PostServerEvent({TServerEventKind::Disabled, {}});
      return;
    }
  } else if (*object == "PAGING" && *command == "GETEMERGENCYALERTICON") {
    ReadIconReply(doc);
    return;
  }
  auto rec = std::make_unique<THXMessageRec>();
  rec->objectname = *object;
  rec->methodname = *command;
  rec->xmlstring = text;
  hxlist.Add(std::move(rec));
}

void TPagingTCPClientThread::ReadIconReply(const TReceivedDocument& doc) {
  // Payload bytes follow whatever the count says; a count that cannot be read leaves them where the
  // next frame's count is expected, so the only safe answer is to start the connection again.
  const std::optional<int32_t> n = ReadIntegerText(doc.Attribute(2, 0).value_or(""));
  if (!n || *n < 0 || *n > kMaxFrameBytes) {
    CloseConnection();
    return;
  }
  std::string payload(static_cast<std::size_t>(*n), '\0');
  try {
    pgclient->ReadExact(payload.data(), payload.size());
  } catch (const SocketError&) {
    CloseConnection();
    return;
  }
  auto rec = std::make_unique<THXMessageRec>();
  rec->objectname = "PAGING";
  rec->methodname = "GETEMERGENCYALERTICON";
  rec->memstr = std::move(payload);
  hxlist.Add(std::move(rec));
}

}  // namespace hx
