// Fuzzes the notification bar's reader of a GETEMERGENCYALERTLIST reply, and the bitmap file name
// each notification read from it would be given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "session/notification_list_reply.h"
#include "ui/notification_rules.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string kAppDir = "/opt/hx/";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const hx::TNotificationList previous = {{"Fire", true}, {"Evacuate", false}};
  const hx::TNotificationList list = hx::ReadNotificationListReply(text, previous);
  const bool changed = !std::equal(list.begin(), list.end(), previous.begin(), previous.end(),
                                   [](const auto& a, const auto& b) { return a.name == b.name; });
  for (const hx::TNotificationRecord& n : list) {
    if (changed) Check(n.name.size() <= size && !n.active);
    // A name from the server never makes a file outside the program folder.
    if (const std::optional<std::string> path = hx::NotificationBitmapPath(kAppDir, n.name)) {
      Check(path->compare(0, kAppDir.size(), kAppDir) == 0);
      Check(path->substr(kAppDir.size()) == n.name + ".bmp");
      Check(n.name.find('/') == std::string::npos && n.name != "." && n.name != "..");
    }
  }
  // The same for the raw text as a name.
  if (const std::optional<std::string> path = hx::NotificationBitmapPath(kAppDir, text)) {
    Check(path->find('/', kAppDir.size()) == std::string::npos);
  }
  return 0;
}
