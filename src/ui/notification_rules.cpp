// The notification list without a window (see notification_rules.h).
#include "ui/notification_rules.h"

#include <algorithm>

#include "session/protocol.h"

namespace hx {

TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list) {
  TReceivedDocument doc;
  if (!doc.Parse(reply)) return list;
  std::size_t length = list.size();
  if (const auto count_text = doc.Text(2)) {
    if (const auto count = ReadIntegerText(*count_text); count && *count >= 0) length = static_cast<std::size_t>(*count);
  }
  const std::size_t present = doc.ChildCount() > 3 ? doc.ChildCount() - 3 : 0;
  length = std::min(length, present);
  list.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    list[i].name = doc.Attribute(i + 3, 0).value_or("");
    list[i].active = false;
  }
  return list;
}

std::optional<std::string> NotificationBitmapPath(const std::string& app_dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
  return app_dir + name + ".bmp";
}

}  // namespace hx
