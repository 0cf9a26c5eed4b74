// The server's notification list as the GETEMERGENCYALERTLIST reply gives it (see notification_list_reply.h).
#include "session/notification_list_reply.h"

#include "session/protocol.h"

namespace hx {

TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list, std::size_t* dropped) {
  if (dropped != nullptr) *dropped = 0;
  TReceivedDocument doc;
  if (!doc.Parse(reply)) return list;
  const std::size_t length = ListReplyLength(doc, list.size(), kMaxNotifications, dropped);
  list.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    list[i].name = doc.Attribute(i + 3, 0).value_or("");
    list[i].active = false;
  }
  return list;
}

}  // namespace hx
