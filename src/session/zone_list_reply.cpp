// The server's zone list as the LISTZONES reply gives it (see zone_list_reply.h).
#include "session/zone_list_reply.h"

#include <algorithm>

#include "session/protocol.h"

namespace hx {

TZoneList ReadZoneListReply(const std::string& reply, TZoneList zonelist, std::size_t* dropped) {
  if (dropped != nullptr) *dropped = 0;
  TReceivedDocument doc;
  if (!doc.Parse(reply)) return zonelist;
  std::size_t length = zonelist.size();
  if (const auto count_text = doc.Text(2)) {
    if (const auto count = ReadIntegerText(*count_text); count && *count >= 0) length = static_cast<std::size_t>(*count);
  }
  // Only entries that are really there are read: a count larger than the reply (or a kept length
  // larger than it) gives the entries present, and a huge announced count allocates nothing.
  const std::size_t present = doc.ChildCount() > 3 ? doc.ChildCount() - 3 : 0;
  length = std::min(length, present);
  if (length > kMaxZones) {
    if (dropped != nullptr) *dropped = length - kMaxZones;
    length = kMaxZones;
  }
  zonelist.resize(length);
  // A list that was longer gives its memory back rather than keeping room for entries no longer there.
  zonelist.shrink_to_fit();
  for (std::size_t i = 0; i < length; ++i) {
    zonelist[i].zoneid = doc.Attribute(i + 3, 0).value_or("");
    zonelist[i].zonename = doc.Attribute(i + 3, 1).value_or("");
  }
  return zonelist;
}

}  // namespace hx
