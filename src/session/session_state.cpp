// Session state shared by the session thread and the operator's thread.
#include "session/session_state.h"

#include <mutex>

#include "session/reply_queue.h"
#include "session/session_thread.h"

namespace hx {

std::atomic<THXAudioFormat> ServerAudioFormat{THXAudioFormat::MP3};
std::atomic<bool> NotificationsEnabled{false};
std::atomic<bool> NotificationStoppedPending{false};
std::shared_ptr<TPagingTCPClientThread> PagingThread;

namespace {
std::string& PendingCaption() {
  static std::string caption;
  return caption;
}
}  // namespace

void StorePendingActivatedCaption(std::string caption) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  PendingCaption() = std::move(caption);
}

std::string TakePendingActivatedCaption() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::string caption = std::move(PendingCaption());
  PendingCaption().clear();
  return caption;
}

void ClearPendingActivatedCaption() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  PendingCaption().clear();
}

}  // namespace hx
