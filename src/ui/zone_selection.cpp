// The zone list without a window (see zone_selection.h).
#include "ui/zone_selection.h"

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

std::vector<std::string> SplitSelectedZoneNames(const std::string& selection) {
  std::vector<std::string> pieces;
  if (selection.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = selection.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(selection.substr(start));
      return pieces;
    }
    pieces.push_back(selection.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string JoinSelectedZoneNames(const std::vector<std::string>& ticked_names) {
  std::string text;
  for (std::size_t i = 0; i < ticked_names.size(); ++i) {
    if (i > 0) text += ",";
    text += ticked_names[i];
  }
  return text;
}

}  // namespace hx
