// The server's zone list as the LISTZONES reply gives it: one record per zone, read by position.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hx {

// Entries taken from one list: far above any real site, against a server that sends without end.
inline constexpr std::size_t kMaxZones = 100000;

struct TZoneRecord {
  std::string zoneid;
  std::string zonename;
  bool enabled = false;  // part of the record; nothing sets or reads it
};
using TZoneList = std::vector<TZoneRecord>;

// The zone list after a LISTZONES reply: child 2 announces the count, child i + 3 holds zone i (id in
// attribute 0, name in attribute 1; a missing attribute reads as empty text). A count that is no
// integer, or a negative one, keeps the previous length. At most kMaxZones are taken; how many more the
// reply named goes to `dropped`. A reply that is no document leaves the list as it was.
TZoneList ReadZoneListReply(const std::string& reply, TZoneList zonelist, std::size_t* dropped = nullptr);

}  // namespace hx
