// The server's notification list as the GETEMERGENCYALERTLIST reply gives it: one record per
// notification, read by position.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hx {

// Entries taken from one list: far above any real site, against a server that sends without end.
inline constexpr std::size_t kMaxNotifications = 1000;

struct TNotificationRecord {
  std::string name;     // caption on the bar, bitmap file name, parameter of activate and stop
  bool active = false;  // false whenever the record is read; nothing else uses it
};
using TNotificationList = std::vector<TNotificationRecord>;

// The list after a GETEMERGENCYALERTLIST reply: child 2 announces the count, child i + 3 names
// notification i in attribute 0 (empty when missing). A count that is no integer, a negative one or
// a missing child 2 keeps the previous length. Only children that are really there are read: entries
// announced (or kept) beyond the last child are dropped, so the bar shows exactly the notifications
// the reply names and a huge count allocates nothing. At most kMaxNotifications are taken; how many
// more the reply named goes to `dropped`. A reply that is no document leaves the list.
TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list,
                                            std::size_t* dropped = nullptr);

}  // namespace hx
