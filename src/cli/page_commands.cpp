// The list, activate and stop commands of halvorix-page, and the zones a page goes to.
#include "cli/page_commands.h"

#include <algorithm>
#include <optional>

#include "cli/page_failure.h"
#include "cli/page_output.h"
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
  // A reply that does not say whether notifications are on answers nothing: printing no list would
  // claim they are off. The station's word for such a reply.
  const std::optional<bool> enabled = ReadPagingConfigReply(config);
  if (!enabled) {
    throw PageFailure(kNoServer, "Invalid Response from the server at " + session.Name() +
                                     " to the request for the paging configuration");
  }
  if (!*enabled) return std::nullopt;
  const std::string list =
      session.Ask("PAGING", "GETEMERGENCYALERTLIST", GetEmergencyAlertListRequest(), "the notification list");
  return ReadNotificationListReply(list, {});
}

// The name as the server lists it; throws PageFailure(kUsage) before anything is sent otherwise.
void CheckNotification(PageSession& session, const std::string& name) {
  const std::optional<TNotificationList> list = FetchNotifications(session);
  if (!list) {
    throw PageFailure(kUsage, "the server has notifications disabled: " + QuotedNames({name}) + " cannot be used");
  }
  const bool listed = std::any_of(list->begin(), list->end(), [&](const TNotificationRecord& n) { return n.name == name; });
  if (!listed) {
    throw PageFailure(kUsage, "unknown notification: " + QuotedNames({name}) + " (halvorix-page notifications lists them)");
  }
}

std::string Lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + '\n';
  return text;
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

int ListZones(PageSession& session) {
  WriteOut(Lines(FetchZoneNames(session)));
  return kDone;
}

int ListNotifications(PageSession& session) {
  std::vector<std::string> names;
  if (const std::optional<TNotificationList> list = FetchNotifications(session)) {
    for (const TNotificationRecord& n : *list) names.push_back(n.name);
  }
  WriteOut(Lines(names));
  return kDone;
}

int ActivateNotification(PageSession& session, const std::string& name) {
  CheckNotification(session, name);
  // As on the bar, the arrival of the reply is what counts, whatever it holds.
  session.Ask("NOTIFICATION", "ACTIVATEALERT", ActivateAlertRequest(name), "notification " + QuotedNames({name}) + " to start");
  return kDone;
}

int StopNotification(PageSession& session, const std::string& name) {
  CheckNotification(session, name);
  session.Ask("NOTIFICATION", "STOPALERT", StopAlertRequest(name), "notification " + QuotedNames({name}) + " to stop");
  return kDone;
}

std::string QuotedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
  return text;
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
