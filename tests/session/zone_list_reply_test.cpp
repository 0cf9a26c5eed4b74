// Reading the zone list from a LISTZONES reply.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "session/zone_list_reply.h"

namespace {

using hx::TZoneList;

// The count goes into ZONECOUNT exactly as given, so the tests can pass counts that are not
// numbers, are negative or are far too large.
std::string Reply(const std::string& count, const std::string& entries) {
  return "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"/><HXCOMMAND NAME=\"LISTZONES\"/><ZONECOUNT>" + count +
         "</ZONECOUNT>" + entries + "</HXAPPSERVER>";
}

// Gives the zone names in list order, so comparisons check both content and order.
std::vector<std::string> Names(const TZoneList& list) {
  std::vector<std::string> names;
  for (const auto& z : list) names.push_back(z.zonename);
  return names;
}

const std::string kThree = R"(<ZONE ID="1" NAME="Lobby"/><ZONE ID="2" NAME="Yard"/><ZONE ID="3" NAME="Office"/>)";

TEST(ReadZoneListReply, ReadsIdsAndNamesInServerOrder) {
  const TZoneList list = hx::ReadZoneListReply(Reply("3", kThree), {});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].zoneid, "1");
  EXPECT_EQ(list[2].zoneid, "3");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Lobby", "Yard", "Office"}));
  // A zone that was just read comes back with enabled false.
  EXPECT_FALSE(list[1].enabled);
}

TEST(ReadZoneListReply, CountDecidesTheLength) {
  // Two earlier entries, so wherever the count cannot be used the kept length is 2: "many" reads
  // Lobby and Yard, while "x" with one entry present reads just Lobby.
  const TZoneList previous = {{"9", "Old1", false}, {"8", "Old2", false}};
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"zero empties the list", Reply("0", kThree), {}},
      {"fewer than the entries", Reply("2", kThree), {"Lobby", "Yard"}},
      {"no integer keeps the previous length", Reply("many", kThree), {"Lobby", "Yard"}},
      {"negative keeps the previous length", Reply("-1", kThree), {"Lobby", "Yard"}},
      {"more than the entries reads only those present", Reply("7", kThree), {"Lobby", "Yard", "Office"}},
      {"a huge count allocates nothing", Reply("2147483647", kThree), {"Lobby", "Yard", "Office"}},
      {"kept length beyond the entries", Reply("x", R"(<ZONE ID="1" NAME="Lobby"/>)"), {"Lobby"}},
      {"missing name attribute reads empty", Reply("1", R"(<ZONE ID="1"/>)"), {""}},
      {"no count child at all", "<HXAPPSERVER><A/><B/></HXAPPSERVER>", {}},
      {"not a document leaves the list", "<HXAPPSERVER><A>", {"Old1", "Old2"}},
  };
  // A reply that does not parse returns `previous` unchanged, but a parsed reply with no count
  // child gives an empty list.
  for (const Case& c : cases) {
    EXPECT_EQ(Names(hx::ReadZoneListReply(c.reply, previous)), c.names) << c.name;
  }
}

// Entries are named Z rather than ZONE, with IDs 0..n-1 and names Z0..Z(n-1), so the last name
// shows how many entries were kept.
std::string Entries(std::size_t n) {
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) entries += "<Z ID=\"" + std::to_string(i) + "\" NAME=\"Z" + std::to_string(i) + "\"/>";
  return entries;
}

TEST(ReadZoneListReply, TakesAtMostTheBoundAndCountsWhatItDropped) {
  const std::size_t bound = hx::kMaxZones;
  struct Case {
    const char* name;
    std::string count;
    std::size_t entries;
    std::size_t length, dropped;
  };
  // The dropped count counts the entries present beyond the bound, not the announced ones:
  // 2147483647 announced with bound+5 present drops 5. A count below the bound drops nothing.
  const Case cases[] = {
      {"exactly the bound", std::to_string(bound), bound, bound, 0},
      {"announced and present beyond it", std::to_string(bound + 2), bound + 2, bound, 2},
      {"announced far beyond, present beyond", "2147483647", bound + 5, bound, 5},
      {"announced below it", "3", bound + 5, 3, 0},
  };
  for (const Case& c : cases) {
    // Starts at 99, so a reader that never writes `dropped` fails every case.
    std::size_t dropped = 99;
    const TZoneList list = hx::ReadZoneListReply(Reply(c.count, Entries(c.entries)), {}, &dropped);
    EXPECT_EQ(list.size(), c.length) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
    ASSERT_FALSE(list.empty()) << c.name;
    // The last kept name is Z(length-1), so the first `length` entries were taken in server order.
    EXPECT_EQ(list.back().zonename, std::string("Z").append(std::to_string(c.length - 1))) << c.name;
  }
}

}  // namespace
