// The zone list without a window: reading a LISTZONES reply, and the saved selection's text (the
// ticked names joined by ",") split back into names.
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

// The pieces of a saved selection, left to right; an empty piece where two commas meet or at the end
// after a comma. Empty text gives no piece at all.
std::vector<std::string> SplitSelectedZoneNames(const std::string& selection);
// The ticked names in list order, joined by "," with no trailing comma.
std::string JoinSelectedZoneNames(const std::vector<std::string>& ticked_names);

}  // namespace hx
