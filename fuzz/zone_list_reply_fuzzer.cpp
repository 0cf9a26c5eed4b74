// Fuzzes the zone list's reader of a LISTZONES reply, and the saved selection's split and join.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/zone_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // A previous list of two, so that a count which keeps the previous length is also read.
  const hx::TZoneList previous = {{"1", "Lobby", false}, {"2", "Yard", false}};
  const hx::TZoneList list = hx::ReadZoneListReply(text, previous);
  // A list that changed was read from the reply, all of it: no entry can be longer than the reply.
  const auto same = [](const hx::TZoneRecord& a, const hx::TZoneRecord& b) {
    return a.zoneid == b.zoneid && a.zonename == b.zonename;
  };
  if (!std::equal(list.begin(), list.end(), previous.begin(), previous.end(), same)) {
    for (const hx::TZoneRecord& zone : list) {
      if (zone.zoneid.size() > size || zone.zonename.size() > size) std::abort();
    }
  }

  // The selection's text comes back from its pieces unchanged.
  if (hx::JoinSelectedZoneNames(hx::SplitSelectedZoneNames(text)) != text) std::abort();
  return 0;
}
