// The server's zone list as the LISTZONES reply gives it (see zone_list_reply.h).
#include "session/zone_list_reply.h"

#include "session/protocol.h"

namespace hx {

TZoneList ReadZoneListReply(const std::string& reply, TZoneList zonelist, std::size_t* dropped) {
  if (dropped != nullptr) *dropped = 0;
  TReceivedDocument doc;
  if (!doc.Parse(reply)) return zonelist;
  const std::size_t length = ListReplyLength(doc, zonelist.size(), kMaxZones, dropped);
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
