// The server's notification list as the GETEMERGENCYALERTLIST reply gives it (see notification_list_reply.h).
#include "session/notification_list_reply.h"

#include <algorithm>

#include "session/protocol.h"

namespace hx {

TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list, std::size_t* dropped) {
  if (dropped != nullptr) *dropped = 0;
  TReceivedDocument doc;
  if (!doc.Parse(reply)) return list;
  std::size_t length = list.size();
  if (const auto count_text = doc.Text(2)) {
    if (const auto count = ReadIntegerText(*count_text); count && *count >= 0) length = static_cast<std::size_t>(*count);
  }
  const std::size_t present = doc.ChildCount() > 3 ? doc.ChildCount() - 3 : 0;
  length = std::min(length, present);
  if (length > kMaxNotifications) {
    if (dropped != nullptr) *dropped = length - kMaxNotifications;
    length = kMaxNotifications;
  }
  list.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    list[i].name = doc.Attribute(i + 3, 0).value_or("");
    list[i].active = false;
  }
  return list;
}

}  // namespace hx
