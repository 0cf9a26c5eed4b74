// Session state shared by the session thread and the operator's thread.
#include "session/session_state.h"

#include <mutex>

#include "session/reply_queue.h"
#include "session/session_log.h"
#include "session/session_thread.h"

namespace hx {

std::atomic<THXAudioFormat> ServerAudioFormat{THXAudioFormat::MP3};
std::atomic<bool> NotificationsEnabled{false};
std::shared_ptr<TPagingTCPClientThread> PagingThread;

namespace {

std::vector<TServerEvent>& PendingEvents() {
  static std::vector<TServerEvent> events;
  return events;
}
bool DroppingEvents = false;  // some were dropped since the last take; under SessionMutex()

bool RebuildsTheBar(const TServerEvent& event) {
  return event.kind == TServerEventKind::Enabled || event.kind == TServerEventKind::AcceptedAgain;
}

}  // namespace

void PostServerEvent(TServerEvent event) {
  bool first_drop = false;
  {
    std::lock_guard<std::mutex> lock(SessionMutex());
    std::vector<TServerEvent>& events = PendingEvents();
    // An event that rebuilds the bar (fetches the list anew, so no item stays selected, and decides
    // whether the bar shows) leaves nothing that came before it with any effect: dropping those keeps
    // a tick to one fetch, however many pushes a server sends while the window waits.
    if (RebuildsTheBar(event)) events.clear();
    // Only a server that floods pushes gets here; a rebuild that leads the queue is kept.
    if (events.size() >= kMaxPendingServerEvents) {
      const std::size_t oldest = RebuildsTheBar(events.front()) ? 1 : 0;
      events.erase(events.begin() + static_cast<std::ptrdiff_t>(oldest));
      first_drop = !DroppingEvents;
      DroppingEvents = true;
    }
    events.push_back(std::move(event));
  }
  // Logged outside the lock, once until the window next takes the events (not at every push of a flood).
  if (first_drop) SessionLog("Server pushes arrive faster than they are applied: the oldest are dropped");
}

std::vector<TServerEvent> TakeServerEvents() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::vector<TServerEvent> events = std::move(PendingEvents());
  PendingEvents().clear();
  DroppingEvents = false;
  return events;
}

void DropStartupServerEvents(TStartupDrop what) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::vector<TServerEvent>& events = PendingEvents();
  std::erase_if(events, [what](const TServerEvent& e) {
    if (what == TStartupDrop::NewAcceptance) return e.kind == TServerEventKind::AcceptedAgain;
    return e.kind == TServerEventKind::Activated || e.kind == TServerEventKind::Stopped;
  });
}

}  // namespace hx
