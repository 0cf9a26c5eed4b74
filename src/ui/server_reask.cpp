// Fetching the server's lists apart from showing them, and the re-asks' own thread.
#include "ui/server_reask.h"

#include <exception>
#include <utility>

#include "log/program_log.h"
#include "platform/file_space.h"
#include "platform/thread.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "ui/notification_bitmaps.h"
#include "ui/notification_rules.h"

namespace hx {

namespace {

// Held while icon files are written or leftovers removed, so that a temporary file in the folder is
// always a leftover whenever the removal looks.
std::mutex& IconFilesMutex() {
  static std::mutex files;
  return files;
}

}  // namespace

std::optional<TNotificationList> FetchNotifications(TNotificationList previous, const std::string& app_dir,
                                                    const std::atomic<bool>* stop) {
  WriteLog("Getting notifications from server");
  std::string reply;
  SendRequest("PAGING", "GETEMERGENCYALERTLIST", GetEmergencyAlertListRequest(), reply);
  if (reply.empty()) return std::nullopt;
  std::size_t dropped = 0;
  TNotificationList list = ReadNotificationListReply(reply, std::move(previous), &dropped);
  if (dropped > 0) {
    WriteLog("Notification list too long: " + std::to_string(dropped) + " entries after the first " +
             std::to_string(kMaxNotifications) + " dropped");
  }

  {
    // A program ended between writing an icon's temporary file and renaming it left that file behind.
    // Icons are saved only under this lock, and one station runs on the system at a time (the
    // single-instance guard), so every such file in the folder now is a leftover.
    const std::lock_guard<std::mutex> files(IconFilesMutex());
    RemoveReplacementLeftovers(app_dir);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (stop != nullptr && stop->load()) break;
    const TNotificationRecord& notification = list[i];
    // The name comes from the server and becomes a file name: one that could leave the program
    // folder is not asked for at all, so nothing is written for it and the icon queue stays in step.
    const std::optional<std::string> path = NotificationBitmapPath(app_dir, notification.name);
    if (!path) {
      WriteLog("Notification icon not saved: \"" + notification.name + "\" is not a safe file name");
      continue;
    }
    std::optional<std::string> icon;
    SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", GetEmergencyAlertIconRequest(notification.name), icon);
    if (!icon) {
      // A server that let one icon wait out would most likely let every later one wait out too: the
      // rest are not asked for, so a rebuild costs one wait. Their files stay as an earlier fetch left them.
      if (const std::size_t rest = list.size() - i - 1; rest > 0) {
        WriteLog("No icon from server for \"" + notification.name + "\": the " + std::to_string(rest) +
                 " remaining notification icons are not asked for");
      }
      break;
    }
    // An empty icon is saved as it came; the bar's load-error line then tells what happened.
    // A file that cannot or must not be written (too large, disk nearly full, read-only folder,
    // over-long name) costs only this picture: the rest are still fetched and the bar still rebuilt.
    std::optional<std::string> failure;
    {
      const std::lock_guard<std::mutex> files(IconFilesMutex());
      failure = SaveNotificationBitmap(*path, *icon);
    }
    if (failure) WriteLog("Unable to save notification icon " + *path + ": " + *failure);
  }
  return list;
}

std::string FetchZoneListReply() {
  WriteLog("Getting zones from server");
  std::string reply;
  SendRequest("PAGING", "LISTZONES", ListZonesRequest(), reply);
  return reply;
}

TServerReask::TServerReask(TReaskKind kind, TNotificationList notifications, std::string app_dir,
                           std::function<void()> done)
    : done_(std::move(done)),
      thread_([this, kind, notifications = std::move(notifications), app_dir = std::move(app_dir)]() mutable {
        Run(kind, std::move(notifications), app_dir);
      }) {}

TServerReask::~TServerReask() {
  stop_ = true;
  thread_.join();
}

std::optional<TReaskResult> TServerReask::TakeResult() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(result_, std::nullopt);
}

void TServerReask::Run(TReaskKind kind, TNotificationList notifications, const std::string& app_dir) {
  NameThisThread("hx-reask");
  TReaskResult result;
  result.kind = kind;
  // Nothing may leave a thread body: a failure (memory) ends the re-ask with what it has.
  try {
    if (kind == TReaskKind::NotificationsEnabled) {
      // The push itself said the server has them enabled: no settings to ask first.
      result.settings_answered = true;
      result.notifications_enabled = true;
      if (!stop_.load()) result.notifications = FetchNotifications(std::move(notifications), app_dir, &stop_);
    } else {
      // A server that does not answer the first request is not asked the rest: each would wait in vain.
      result.settings_answered = !stop_.load() && GetPagingConfigSettings();
      if (result.settings_answered) {
        result.notifications_enabled = NotificationsEnabled.load();
        if (result.notifications_enabled && !stop_.load()) {
          result.notifications = FetchNotifications(std::move(notifications), app_dir, &stop_);
        }
        if (!stop_.load()) result.zones_reply = FetchZoneListReply();
      }
    }
  } catch (const std::exception&) {
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
  }
  if (done_) done_();
}

}  // namespace hx
