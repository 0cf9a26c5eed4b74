// Fuzzes the zone list's reader of a LISTZONES reply, and the saved selection's split and join.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/zone_list_reply.h"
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

  // Each line of the input one zone: "+name" ticked and listed, "-name" ticked but no longer listed,
  // any other line a listed zone that nobody ticked. What this version saves for the ticked names comes
  // back as exactly those names, whatever the list holds.
  std::vector<std::string> ticked;
  std::vector<std::string> listed;
  bool all_listed = true;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const bool tick = !line.empty() && (line[0] == '+' || line[0] == '-');
    const std::string name = tick ? line.substr(1) : line;
    if (tick) ticked.push_back(name);
    if (!tick || line[0] == '+') listed.push_back(name);
    if (tick && line[0] == '-') all_listed = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string saved = hx::JoinSelectedZoneNames(ticked);
  const bool lost = ticked.size() == 1 && ticked[0].empty();  // saved as empty text: nothing is ticked
  if (hx::SplitSelectedZoneNames(saved) != ticked && !lost) std::abort();
  if (hx::SelectedZoneNamesIn(saved, hx::TSelectionFormat::Escaped, listed) != hx::SplitSelectedZoneNames(saved))
    std::abort();
  // Without the mark (a build before it): exact too while every ticked zone is still listed.
  if (all_listed && hx::SelectedZoneNamesIn(saved, hx::TSelectionFormat::Older, listed) !=
                        hx::SplitSelectedZoneNames(saved)) {
    std::abort();
  }

  // The text read from any input is saved in a form that reads back to the same names; marked, it
  // ticks exactly its pieces.
  const std::vector<std::string> read = hx::SplitSelectedZoneNames(text);
  if (hx::SplitSelectedZoneNames(hx::JoinSelectedZoneNames(read)) != read) std::abort();
  if (hx::SelectedZoneNamesIn(text, hx::TSelectionFormat::Escaped, listed) != read) std::abort();
  // Ticking never invents text: every name ticked is a piece of the selection or a listed name.
  for (const std::string& name : hx::SelectedZoneNamesIn(text, hx::TSelectionFormat::Older, listed)) {
    if (std::find(read.begin(), read.end(), name) == read.end() &&
        std::find(listed.begin(), listed.end(), name) == listed.end()) {
      std::abort();
    }
  }
  return 0;
}
