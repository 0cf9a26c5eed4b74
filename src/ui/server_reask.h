// Fetching the server's lists apart from showing them: the notification list with its icons and the
// zone list, and the re-asks nobody clicked for (a new acceptance, notifications enabled), which
// fetch them on a thread of their own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/notification_list_reply.h"

namespace hx {

// Asks for the list and then each notification's icon, and saves each icon that comes in the program
// folder `app_dir`; `previous` is the list as it stands (a count that the reply does not give keeps its
// length). The list, or none when the list request got no reply. Asks no further icon once `stop` is
// set. Writes the fetch's log lines; any thread, no widget (two fetches may run at once: their icon
// files are written one at a time).
std::optional<TNotificationList> FetchNotifications(TNotificationList previous, const std::string& app_dir,
                                                    const std::atomic<bool>* stop = nullptr);
// Asks for the zone list; empty when no reply came. Any thread, no widget.
std::string FetchZoneListReply();

// What a re-ask asks for: after a new acceptance, the settings and the lists they call for; after
// the server has enabled its notifications, their list and icons alone.
enum class TReaskKind { NewAcceptance, NotificationsEnabled };

// What the re-ask learnt: whether the settings request was answered and with what, and the lists asked
// for after it (notifications only when the server has them enabled). A re-ask for the notifications
// alone asks no settings: it counts as answered with notifications enabled, and asks no zones.
struct TReaskResult {
  TReaskKind kind = TReaskKind::NewAcceptance;
  bool settings_answered = false;
  bool notifications_enabled = false;
  std::optional<TNotificationList> notifications;  // none: not asked, or no reply
  std::string zones_reply;
};

// One re-ask of the server's lists, asked on a thread of its own, since nobody started it and nobody
// may be held up by its waits. The window picks the result up from its message timer and shows it
// there. Its requests reach the session through PagingThread, which is written only while no window
// runs (start-up, the program's end); they and the window's own never take each other's replies
// harmfully (see SendRequest and SendRequestForStream).
class TServerReask {
 public:
  // `notifications` is the list as it stands (see FetchNotifications). `done`, when set, is called on
  // the re-ask's thread once the result can be taken, so its taker need not wait for its next look.
  TServerReask(TReaskKind kind, TNotificationList notifications, std::string app_dir,
               std::function<void()> done = {});
  // Lets the request under way end (its wait is bounded, and ends with its connection), asks nothing
  // more and joins the thread.
  ~TServerReask();
  TServerReask(const TServerReask&) = delete;
  TServerReask& operator=(const TServerReask&) = delete;

  // The result once every request has ended; none while one still runs.
  std::optional<TReaskResult> TakeResult();

 private:
  void Run(TReaskKind kind, TNotificationList notifications, const std::string& app_dir);

  const std::function<void()> done_;

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::optional<TReaskResult> result_;  // under mutex_
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace hx
