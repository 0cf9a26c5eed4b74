// Session state shared by the session thread and the operator's thread: the server's audio format,
// the notification flags and the pending activated caption (under SessionMutex()).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "session/protocol.h"

namespace hx {

class TPagingTCPClientThread;

extern std::atomic<THXAudioFormat> ServerAudioFormat;
extern std::atomic<bool> NotificationsEnabled;
extern std::atomic<bool> NotificationStoppedPending;

// The one session thread; written on the operator's thread only.
extern std::shared_ptr<TPagingTCPClientThread> PagingThread;

// The caption of the last activated notification not yet shown; replaced, taken and cleared whole.
void StorePendingActivatedCaption(std::string caption);
std::string TakePendingActivatedCaption();  // returns it and leaves it empty
void ClearPendingActivatedCaption();

}  // namespace hx
