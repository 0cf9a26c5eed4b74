// The saved zone selection's text: ticked names joined and split, and read back against the listed zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "ui/zone_selection.h"

namespace {

TEST(SelectedZoneNames, SplitKeepsEveryNameWhole) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", {}},
      {"Yard", {"Yard"}},
      {"Yard,Office", {"Yard", "Office"}},
      {"Yard,", {"Yard", ""}},
      {",", {"", ""}},
      {"a,,b", {"a", "", "b"}},
      // Written by older versions: no escape, so every comma separates.
      {"North, East", {"North", " East"}},
      {"Hall\\, East,Yard", {"Hall, East", "Yard"}},
      {"a\\\\,b", {"a\\", "b"}},
      {"\\,", {","}},
      {"Dept\\Room,C:\\", {"Dept\\Room", "C:\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hx::SplitSelectedZoneNames(c.text), c.names) << '"' << c.text << '"';
}

TEST(SelectedZoneNames, JoinEscapesOnlyWhatWouldSplit) {
  struct Case {
    std::vector<std::string> names;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Yard"}, "Yard"},
      {{"Lobby", "Yard"}, "Lobby,Yard"},
      {{""}, ""},
      {{"", ""}, ","},
      {{"", "Yard"}, ",Yard"},
      {{"Hall, East"}, "Hall\\, East"},
      {{"Dept\\Room"}, "Dept\\Room"},
      {{"C:\\", "Yard"}, "C:\\\\,Yard"},
      {{"a\\\\b"}, "a\\\\\\b"},
      {{"a\\,b"}, "a\\\\\\,b"},
  };
  for (const Case& c : cases) EXPECT_EQ(hx::JoinSelectedZoneNames(c.names), c.text) << c.text;
}

TEST(SelectedZoneNames, EveryNameComesBackWholeFromItsSavedText) {
  const std::vector<std::vector<std::string>> lists = {
      {"Hall", "Hall, East", "Yard"},
      {",", ",,", "a,", ",b"},
      {"\\", "\\\\", "\\,", ",\\", "x\\y"},
      {"", "Yard", ""},
  };
  for (const auto& names : lists) {
    EXPECT_EQ(hx::SplitSelectedZoneNames(hx::JoinSelectedZoneNames(names)), names) << hx::JoinSelectedZoneNames(names);
  }
}

TEST(SelectedZoneNames, ASavedNameIsNeverTickedInPieces) {
  using Format = hx::TSelectionFormat;
  const std::vector<std::string> hall = {"Hall", "Hall, East", "Yard"};
  const std::vector<std::string> halls = {"Hall A", "Hall B", "Hall A,Hall B"};
  struct Case {
    const char* what;
    std::string selection;
    Format format;
    std::vector<std::string> listed;
    std::vector<std::string> ticked;
  };
  const Case cases[] = {
      {"written now", "Hall\\, East", Format::Escaped, hall, {"Hall, East"}},
      {"written now, beside its first piece", "Hall,Hall\\, East", Format::Escaped, hall, {"Hall", "Hall, East"}},
      {"escaped, before the mark", "Hall\\, East", Format::Older, hall, {"Hall, East"}},
      {"written by an older version", "Hall, East", Format::Older, hall, {"Hall, East"}},
      {"older, between others", "Yard,Hall, East,Gate", Format::Older, hall, {"Yard", "Hall, East", "Gate"}},
      {"older, beside its first piece", "Hall,Hall, East", Format::Older, hall, {"Hall", "Hall, East"}},
      {"older, the longest name", "A,B,C", Format::Older, {"A,B", "A,B,C"}, {"A,B,C"}},
      {"older, no such name listed", "Hall, East", Format::Older, {"Hall", "Yard"}, {"Hall", " East"}},
      {"older, without such names", "Lobby,Yard,", Format::Older, hall, {"Lobby", "Yard", ""}},
      {"nothing saved", "", Format::Older, hall, {}},
      {"nothing saved, marked", "", Format::Escaped, hall, {}},
      // Two ticked zones whose names, joined, are a third listed zone.
      {"two ticks, marked", "Hall A,Hall B", Format::Escaped, halls, {"Hall A", "Hall B"}},
      {"two ticks, marked, one no longer listed", "Hall A,Hall B", Format::Escaped, {"Hall A", "Hall A,Hall B"},
       {"Hall A", "Hall B"}},
      {"two ticks, before the mark", "Hall A,Hall B", Format::Older, halls, {"Hall A", "Hall B"}},
      {"older, listed pieces stay pieces", "A,B,C", Format::Older, {"A", "B", "C", "A,B", "B,C", "A,B,C"},
       {"A", "B", "C"}},
      {"older, a piece no zone has joins the run", "A,B,X", Format::Older, {"A", "B", "A,B", "A,B,X"}, {"A,B,X"}},
      // A mark that an older version left beside its own text: read as that version read it.
      {"older text under a stale mark", "Hall, East", Format::Escaped, hall, {"Hall", " East"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::SelectedZoneNamesIn(c.selection, c.format, c.listed), c.ticked) << c.what;
  }
}

// Random names of few characters (commas and backslashes among them), some ticked, with listed zones
// that nobody ticked: among them the traps, ticked names joined by commas and the pieces of ticked names.
class RandomSelection {
 public:
  explicit RandomSelection(unsigned seed) : random_(seed) {}

  std::string Name() {
    static const char kChars[] = {'a', 'b', ' ', ',', '\\'};
    std::string name(Below(4), ' ');
    for (char& c : name) c = kChars[Below(sizeof kChars)];
    return name;
  }
  std::vector<std::string> Ticked() {
    std::vector<std::string> ticked(Below(6));
    for (std::string& name : ticked) name = Name();
    return ticked;
  }
  std::vector<std::string> Unticked(const std::vector<std::string>& ticked) {
    std::vector<std::string> unticked(Below(4));
    for (std::string& name : unticked) name = Name();
    if (!ticked.empty()) {
      for (int k = Below(4); k > 0; --k) {
        const std::size_t first = Below(ticked.size());
        const std::size_t last = first + Below(ticked.size() - first);
        std::string joined = ticked[first];
        for (std::size_t i = first + 1; i <= last; ++i) joined += "," + ticked[i];
        unticked.push_back(joined);
      }
      const std::string& split = ticked[Below(ticked.size())];
      const std::size_t comma = split.find(',');
      if (comma != std::string::npos) {
        unticked.push_back(split.substr(0, comma));
        unticked.push_back(split.substr(comma + 1));
      }
    }
    return unticked;
  }
  // The ticked names in their order, the others put in anywhere; a ticked zone the server no longer
  // lists is left out now and then.
  std::vector<std::string> Listed(const std::vector<std::string>& ticked, std::vector<std::string> unticked) {
    std::vector<std::string> listed;
    for (const std::string& name : ticked) {
      if (Below(5) != 0) listed.push_back(name);
    }
    for (std::string& name : unticked) {
      listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(Below(listed.size() + 1)), std::move(name));
    }
    return listed;
  }
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  std::mt19937 random_;
};

std::string Shown(const std::vector<std::string>& names) {
  std::string text = "{";
  for (const std::string& name : names) text += " [" + name + "]";
  return text + " }";
}

TEST(SelectedZoneNames, NamesThisVersionWroteComeBackExactlyWhateverTheListHolds) {
  RandomSelection random(20261213);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<std::string> ticked = random.Ticked();
    if (ticked.size() == 1 && ticked[0].empty()) continue;  // saved as empty text: nothing is ticked
    const std::vector<std::string> listed = random.Listed(ticked, random.Unticked(ticked));
    const std::string saved = hx::JoinSelectedZoneNames(ticked);
    const std::vector<std::string> marked = hx::SelectedZoneNamesIn(saved, hx::TSelectionFormat::Escaped, listed);
    ASSERT_EQ(marked, ticked) << "saved [" << saved << "], listed " << Shown(listed);
    // The same text without the mark, as a build before the mark left it: exact too whenever it holds
    // an escape or every ticked zone is still listed.
    std::string plain;
    for (std::size_t i = 0; i < ticked.size(); ++i) plain += (i > 0 ? "," : "") + ticked[i];
    const bool escaped = saved != plain;
    const bool all_listed = std::all_of(ticked.begin(), ticked.end(), [&](const std::string& name) {
      return std::find(listed.begin(), listed.end(), name) != listed.end();
    });
    if (escaped || all_listed) {
      ASSERT_EQ(hx::SelectedZoneNamesIn(saved, hx::TSelectionFormat::Older, listed), ticked)
          << "saved [" << saved << "], listed " << Shown(listed);
    }
  }
}

}  // namespace
