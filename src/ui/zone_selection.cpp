// The zone list without a window (see zone_selection.h).
#include "ui/zone_selection.h"

#include <algorithm>
#include <unordered_set>

namespace hx {

namespace {

// The names of a saved selection; `escaped` tells whether any escape was met.
std::vector<std::string> SplitNames(const std::string& selection, bool& escaped) {
  escaped = false;
  std::vector<std::string> names;
  if (selection.empty()) return names;
  std::string name;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const char c = selection[i];
    if (c == '\\' && i + 1 < selection.size() && (selection[i + 1] == ',' || selection[i + 1] == '\\')) {
      name.push_back(selection[++i]);
      escaped = true;
    } else if (c == ',') {
      names.push_back(std::move(name));
      name.clear();
    } else {
      name.push_back(c);
    }
  }
  names.push_back(std::move(name));
  return names;
}

}  // namespace

std::vector<std::string> SplitSelectedZoneNames(const std::string& selection) {
  bool escaped = false;
  return SplitNames(selection, escaped);
}

std::string JoinSelectedZoneNames(const std::vector<std::string>& ticked_names) {
  std::string text;
  for (std::size_t i = 0; i < ticked_names.size(); ++i) {
    if (i > 0) text += ",";
    const std::string& name = ticked_names[i];
    for (std::size_t j = 0; j < name.size(); ++j) {
      const char c = name[j];
      const bool last = j + 1 == name.size();
      if (c == ',' || (c == '\\' && (last || name[j + 1] == ',' || name[j + 1] == '\\'))) text += '\\';
      text += c;
    }
  }
  return text;
}

std::vector<std::string> SelectedZoneNamesIn(const std::string& selection, TSelectionFormat format,
                                             const std::vector<std::string>& listed) {
  bool escaped = false;
  std::vector<std::string> pieces = SplitNames(selection, escaped);
  // Written by this version, which writes every comma in a name escaped: every other comma separates.
  // An older version that later rewrote the selection left the mark beside it; its text then reads as
  // that version read it itself: a name with a comma comes back in pieces, and a piece that is a listed
  // zone's name ("Hall" of "Hall, East") ticks that zone, which nobody ticked. A stale mark cannot be
  // told from a true one, and the pieces are how the older version showed that selection too. An
  // escape without the mark was written by a build of this version that did not mark yet.
  if (format == TSelectionFormat::Escaped || escaped) return pieces;
  std::unordered_set<std::string> listed_names;
  std::unordered_set<std::string> comma_names;
  std::size_t longest = 0;
  for (const std::string& name : listed) {
    listed_names.insert(name);
    if (name.find(',') == std::string::npos) continue;
    comma_names.insert(name);
    longest = std::max(longest, name.size());
  }
  if (comma_names.empty()) return pieces;

  std::vector<std::string> names;
  for (std::size_t i = 0; i < pieces.size();) {
    // The longest run from here that spells a listed name and holds a piece that names no listed zone.
    // A run of listed zones only stays in pieces: that is how every version writes several ticks.
    std::size_t taken = 1;
    std::string run = pieces[i];
    bool all_listed = listed_names.count(pieces[i]) != 0;
    for (std::size_t j = i + 1; j < pieces.size() && run.size() + 1 + pieces[j].size() <= longest; ++j) {
      run += ',';
      run += pieces[j];
      all_listed = all_listed && listed_names.count(pieces[j]) != 0;
      if (!all_listed && comma_names.count(run) != 0) taken = j - i + 1;
    }
    if (taken == 1) {
      names.push_back(std::move(pieces[i]));
    } else {
      run = pieces[i];
      for (std::size_t j = i + 1; j < i + taken; ++j) run += ',' + pieces[j];
      names.push_back(std::move(run));
    }
    i += taken;
  }
  return names;
}

}  // namespace hx
