// Session state shared by the session thread and the operator's thread.
#include "session/session_state.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/no_destructor.h"
#include "session/reply_queue.h"
#include "session/session_log.h"
#include "session/session_thread.h"

namespace hx {

std::atomic<THXAudioFormat> ServerAudioFormat{THXAudioFormat::MP3};
std::atomic<bool> NotificationsEnabled{false};
std::shared_ptr<TPagingTCPClientThread> PagingThread;

namespace {

// Never destroyed: the session thread may still record a push while the process ends.
std::vector<TServerEvent>& PendingEvents() {
  static NoDestructor<std::vector<TServerEvent>> events;
  return *events;
}
// Some events, or some captions, were dropped since the last take; under SessionMutex().
bool DroppingEvents = false;
bool DroppingCaptions = false;

bool RebuildsTheBar(const TServerEvent& event) {
  return event.kind == TServerEventKind::Enabled || event.kind == TServerEventKind::AcceptedAgain;
}

bool OnlySelects(const TServerEvent& event) {
  return event.kind == TServerEventKind::Activated || event.kind == TServerEventKind::Stopped;
}

}  // namespace

void PostServerEvent(TServerEvent event) {
  std::optional<std::string> line;  // logged outside the lock
  {
    std::lock_guard<std::mutex> lock(SessionMutex());
    std::vector<TServerEvent>& events = PendingEvents();
    if (event.caption.size() > kMaxCaptionBytes) {
      if (!DroppingCaptions) {
        line = "Server push dropped: a notification caption of " + std::to_string(event.caption.size()) +
               " bytes (at most " + std::to_string(kMaxCaptionBytes) + ")";
      }
      DroppingCaptions = true;
    } else {
      event.caption.shrink_to_fit();  // what is kept is what is counted
      // An event that rebuilds the bar (fetches the list anew, so no item stays selected, and decides
      // whether the bar shows) leaves nothing that came before it with any effect: dropping those keeps
      // a tick to one fetch, however many pushes a server sends while the window waits. An enabled push
      // behind a new acceptance folds into it, never the other way round: the acceptance's re-ask asks
      // for the settings (which say enabled), the notifications and the zones, and it alone fetches the
      // new server's zones.
      const bool reask_waiting = !events.empty() && events.front().kind == TServerEventKind::AcceptedAgain;
      if (event.kind == TServerEventKind::Enabled && reask_waiting) {
        events.erase(events.begin() + 1, events.end());
        return;
      }
      if (RebuildsTheBar(event)) events.clear();
      // Hiding the bar touches no selection, so one disabled push hides it as well as any number: the
      // queue then holds at most one rebuild (at its front) and one disabled push, and all else only
      // selects or deselects items.
      if (event.kind == TServerEventKind::Disabled) std::erase(events, event);
      // Only a server that floods pushes gets here. The oldest selection goes (a highlight at worst),
      // never what decides whether the bar shows, which stays as the server last said.
      static_assert(kMaxPendingServerEvents > 2, "a full queue must hold a selection to drop");
      if (events.size() >= kMaxPendingServerEvents) {
        const auto oldest = std::find_if(events.begin(), events.end(), OnlySelects);
        if (oldest != events.end()) events.erase(oldest);
        if (!DroppingEvents) line = "Server pushes arrive faster than they are applied: the oldest are dropped";
        DroppingEvents = true;
      }
      events.push_back(std::move(event));
    }
  }
  // Once until the window next takes the events, not at every push of a flood.
  if (line) SessionLog(*line);
}

std::size_t PendingServerEventBytes() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  const std::vector<TServerEvent>& events = PendingEvents();
  std::size_t bytes = events.capacity() * sizeof(TServerEvent);
  for (const TServerEvent& e : events) bytes += e.caption.capacity() + 1;  // short ones count as long ones
  return bytes;
}

std::vector<TServerEvent> TakeServerEvents() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::vector<TServerEvent> events = std::move(PendingEvents());
  PendingEvents().clear();
  DroppingEvents = false;
  DroppingCaptions = false;
  return events;
}

void DropStartupServerEvents(TStartupDrop what) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::vector<TServerEvent>& events = PendingEvents();
  std::erase_if(events, [what](const TServerEvent& e) {
    if (what == TStartupDrop::NewAcceptance) return e.kind == TServerEventKind::AcceptedAgain;
    return OnlySelects(e);
  });
}

}  // namespace hx
