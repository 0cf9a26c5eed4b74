// Session state shared by the session thread and the operator's thread: the server's audio format,
// the notification flag and the server's pushes not yet applied (under SessionMutex()).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "session/protocol.h"

namespace hx {

class TPagingTCPClientThread;

extern std::atomic<THXAudioFormat> ServerAudioFormat;
extern std::atomic<bool> NotificationsEnabled;

// The one session thread; written on the operator's thread only.
extern std::shared_ptr<TPagingTCPClientThread> PagingThread;

// What the session has learnt that the window's message timer applies: the server's notification
// pushes, and a new connection accepted after an earlier one (the server may have changed, so its
// notifications are asked for again). Applied in the order they came.
enum class TServerEventKind { Enabled, Disabled, Activated, Stopped, AcceptedAgain };
struct TServerEvent {
  TServerEventKind kind;
  std::string caption;  // the notification's name in an Activated event; empty otherwise
  bool operator==(const TServerEvent&) const = default;
};

// Most events kept; past it the oldest activated or stopped push is dropped, with one log line. An
// enabled or disabled push is never dropped: the bar ends as the server last said.
inline constexpr std::size_t kMaxPendingServerEvents = 256;
// A caption is a notification's name, which is also its bitmap's file name: at most 255 bytes on this
// system's file systems, 260 characters on the server's. 1 KiB holds any such name even with every
// character 3 bytes long once decoded. A longer caption is dropped whole (cut short it could name
// another notification), with one log line: a flood of captions as large as a frame would otherwise
// hold gigabytes while the window's timer is held up by a message box.
inline constexpr std::size_t kMaxCaptionBytes = 1024;
// So the events waiting never hold more than this (about 270 KB; a caption's end mark counted too).
inline constexpr std::size_t kMaxPendingServerEventBytes =
    kMaxPendingServerEvents * (sizeof(TServerEvent) + kMaxCaptionBytes + 1);

// Session thread: appends one event.
void PostServerEvent(TServerEvent event);
// The memory the events waiting hold (their captions included), as bounded above.
std::size_t PendingServerEventBytes();
// Operator's thread: every event posted so far, oldest first, leaving none.
std::vector<TServerEvent> TakeServerEvents();
// Start-up drops what it asks afresh or must not act on; the enabled and disabled pushes stay.
// NewAcceptance, before its requests: a new acceptance so far (the setup dialog's reconnect), which
// those requests answer. Pushes, after them: the activated and stopped pushes. A new acceptance that
// came while the requests waited stays for the window: they may have gone to the closed connection.
enum class TStartupDrop { NewAcceptance, Pushes };
void DropStartupServerEvents(TStartupDrop what);

}  // namespace hx
