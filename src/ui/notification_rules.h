// The notification list without a window: reading a GETEMERGENCYALERTLIST reply, and the one file
// name a notification's bitmap may have in the program folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hx {

struct TNotificationRecord {
  std::string name;     // caption on the bar, bitmap file name, parameter of activate and stop
  bool active = false;  // false whenever the record is read; nothing else uses it
};
using TNotificationList = std::vector<TNotificationRecord>;

// The list after a GETEMERGENCYALERTLIST reply: child 2 announces the count, child i + 3 names
// notification i in attribute 0 (empty when missing). A count that is no integer, a negative one or
// a missing child 2 keeps the previous length. Only children that are really there are read: entries
// announced (or kept) beyond the last child are dropped, so the bar shows exactly the notifications
// the reply names and a huge count allocates nothing. A reply that is no document leaves the list.
TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list);

// app_dir + name + ".bmp", or none when the name could make the file land outside app_dir or be no
// name at all: empty, "." or "..", or holding "/" or a NUL. Every other name keeps its exact file name.
std::optional<std::string> NotificationBitmapPath(const std::string& app_dir, const std::string& name);

}  // namespace hx
