// Fuzzes the zone list's reader of a LISTZONES reply, and the saved selection's split and join.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

  // Any names, each line of the input one, come back whole from the text saved for them; the text
  // read from any input is saved in a form that reads back to the same names.
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    names.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string saved = hx::JoinSelectedZoneNames(names);
  if (hx::SplitSelectedZoneNames(saved) != names && !(names.size() == 1 && names[0].empty())) std::abort();
  if (hx::SelectedZoneNamesIn(saved, names) != hx::SplitSelectedZoneNames(saved)) std::abort();
  const std::vector<std::string> read = hx::SplitSelectedZoneNames(text);
  if (hx::SplitSelectedZoneNames(hx::JoinSelectedZoneNames(read)) != read) std::abort();
  // Ticking never invents text: every name ticked is a piece of the selection or a listed name.
  for (const std::string& name : hx::SelectedZoneNamesIn(text, names)) {
    if (std::find(read.begin(), read.end(), name) == read.end() &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      std::abort();
    }
  }
  return 0;
}
