// The list, activate and stop commands of halvorix-page, and the checks a page makes before it is asked for.
#include "cli/page_commands.h"

#include <algorithm>
#include <optional>

#include "audio/mp3_len.h"
#include "audio/page_file.h"
#include "cli/page_failure.h"
#include "session/notification_list_reply.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/zone_list_reply.h"

namespace hx::page {
namespace {

// The server's notifications, or none when it has notifications disabled (the window shows no bar then).
std::optional<TNotificationList> FetchNotifications(PageSession& session) {
  const std::string config = session.Ask("PAGING", "GETPAGINGCONFIGSETTINGS", GetPagingConfigSettingsRequest(),
                                         "the paging configuration");
  // A reply of another form leaves notifications as the station starts: off.
  if (!ReadPagingConfigReply(config).value_or(false)) return std::nullopt;
  const std::string list =
      session.Ask("PAGING", "GETEMERGENCYALERTLIST", GetEmergencyAlertListRequest(), "the notification list");
  return ReadNotificationListReply(list, {});
}

// The name as the server lists it; throws PageFailure(kUsage) before anything is sent otherwise.
void CheckNotification(PageSession& session, const std::string& name) {
  const std::optional<TNotificationList> list = FetchNotifications(session);
  if (!list) throw PageFailure(kUsage, "the server has notifications disabled: " + name + " cannot be used");
  const bool listed = std::any_of(list->begin(), list->end(), [&](const TNotificationRecord& n) { return n.name == name; });
  if (!listed) {
    throw PageFailure(kUsage, "unknown notification: \"" + name + "\" (halvorix-page notifications lists them)");
  }
}

}  // namespace

std::vector<std::string> FetchZoneNames(PageSession& session) {
  std::vector<std::string> names;
  for (const TZoneRecord& zone :
       ReadZoneListReply(session.Ask("PAGING", "LISTZONES", ListZonesRequest(), "the zone list"), {})) {
    names.push_back(zone.zonename);
  }
  return names;
}

int ListZones(PageSession& session, std::ostream& out) {
  for (const std::string& name : FetchZoneNames(session)) out << name << '\n';
  return kDone;
}

int ListNotifications(PageSession& session, std::ostream& out) {
  if (const std::optional<TNotificationList> list = FetchNotifications(session)) {
    for (const TNotificationRecord& n : *list) out << n.name << '\n';
  }
  return kDone;
}

int ActivateNotification(PageSession& session, const std::string& name) {
  CheckNotification(session, name);
  // As on the bar, the arrival of the reply is what counts, whatever it holds.
  session.Ask("NOTIFICATION", "ACTIVATEALERT", ActivateAlertRequest(name), "notification " + name + " to start");
  return kDone;
}

int StopNotification(PageSession& session, const std::string& name) {
  CheckNotification(session, name);
  session.Ask("NOTIFICATION", "STOPALERT", StopAlertRequest(name), "notification " + name + " to stop");
  return kDone;
}

void CheckPageFile(const std::string& file) {
  if (!PageFileExists(file)) throw PageFailure(kUsage, "file does not exist: " + file);
  // The sender sends MPEG audio frames only; any other file would take the zones and stay silent.
  if (!FileHoldsMpegAudio(file)) throw PageFailure(kUsage, "file is not MPEG audio: " + file);
}

std::vector<std::string> ZonesToPage(const std::vector<std::string>& listed, const std::vector<std::string>& named,
                                     std::vector<std::string>& unknown) {
  unknown.clear();
  for (const std::string& name : named) {
    const bool known = std::find(listed.begin(), listed.end(), name) != listed.end();
    if (!known && std::find(unknown.begin(), unknown.end(), name) == unknown.end()) unknown.push_back(name);
  }
  std::vector<std::string> zones;
  for (const std::string& name : listed) {
    if (std::find(named.begin(), named.end(), name) != named.end()) zones.push_back(name);
  }
  return zones;
}

}  // namespace hx::page
