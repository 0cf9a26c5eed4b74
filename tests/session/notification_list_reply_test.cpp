// Reading the notification list from a GETEMERGENCYALERTLIST reply.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "session/notification_list_reply.h"

namespace hxtest {
namespace {

// Collects entry names in list order, so each case compares names by position and ignores the
// active flags.
std::vector<std::string> Names(const hx::TNotificationList& list) {
  std::vector<std::string> names;
  for (const auto& n : list) names.push_back(n.name);
  return names;
}

// Places the given children after an HXOBJECT and an HXCOMMAND child, so the count element is
// child 2 and the entries start at child 3.
std::string Reply(const std::string& results) {
  return R"(<HXAPPSERVER><HXOBJECT NAME="PAGING"/><HXCOMMAND NAME="GETEMERGENCYALERTLIST"/>)" + results +
         "</HXAPPSERVER>";
}

// Builds n previous entries, each marked active, so a result that keeps the old length shows by
// its names and flags where it came from.
hx::TNotificationList Previous(std::size_t n) {
  hx::TNotificationList list;
  for (std::size_t i = 0; i < n; ++i) list.push_back({"old" + std::to_string(i), true});
  return list;
}

TEST(ReadNotificationListReply, CountAndNamesByPosition) {
  struct Case {
    const char* what;
    std::string reply;
    std::size_t previous;
    std::vector<std::string> names;
  };
  // For "no integer keeps the length", the count text does not parse, so the previous length 1 is
  // kept and filled from child 3: Fire is read and Gas is not.
  const Case cases[] = {
      {"three in order", Reply(R"(<C>3</C><A NAME="Fire"/><A NAME="Lockdown"/><A NAME="Weather"/>)"), 5,
       {"Fire", "Lockdown", "Weather"}},
      {"zero empties the list", Reply("<C>0</C>"), 2, {}},
      {"fewer announced than follow: only those", Reply(R"(<C>1</C><A NAME="Fire"/><A NAME="Gas"/>)"), 0, {"Fire"}},
      // Never read past the last child: the missing entries are dropped, not kept or made up.
      {"more announced than follow", Reply(R"(<C>4</C><A NAME="Fire"/><A NAME="Gas"/>)"), 0, {"Fire", "Gas"}},
      {"a huge count allocates nothing", Reply(R"(<C>2147483647</C><A NAME="Fire"/>)"), 0, {"Fire"}},
      {"missing name attribute reads empty", Reply(R"(<C>2</C><A/><A NAME="Gas"/>)"), 0, {"", "Gas"}},
      {"the name is attribute 0, whatever it is called", Reply(R"(<C>1</C><A X="Fire" NAME="Gas"/>)"), 0, {"Fire"}},
      {"no integer keeps the length", Reply(R"(<C>two</C><A NAME="Fire"/><A NAME="Gas"/>)"), 1, {"Fire"}},
      {"negative keeps the length", Reply(R"(<C>-1</C><A NAME="Fire"/><A NAME="Gas"/>)"), 2, {"Fire", "Gas"}},
      {"kept length beyond the children is cut", Reply(R"(<C>x</C><A NAME="Fire"/>)"), 4, {"Fire"}},
      {"no child 2 keeps the length (and reads nothing)", Reply(""), 2, {}},
      {"not a document leaves the list", "<HXAPPSERVER>", 2, {"old0", "old1"}},
  };
  for (const Case& c : cases) {
    const hx::TNotificationList list = hx::ReadNotificationListReply(c.reply, Previous(c.previous));
    EXPECT_EQ(Names(list), c.names) << c.what;
    // Only an unparsable reply returns the previous list unchanged, and its entries are active;
    // every list rebuilt from a reply has each entry inactive.
    if (std::string(c.what) != "not a document leaves the list") {
      for (const auto& n : list) EXPECT_FALSE(n.active) << c.what;
    }
  }
}

TEST(ReadNotificationListReply, TakesAtMostAThousandEntries) {
  struct Case {
    std::size_t present;
    std::size_t kept;
    std::size_t dropped;
  };
  for (const Case& c : {Case{999, 999, 0}, Case{1000, 1000, 0}, Case{1001, 1000, 1}, Case{5000, 1000, 4000}}) {
    std::string entries = "<C>" + std::to_string(c.present) + "</C>";
    for (std::size_t i = 0; i < c.present; ++i) entries += R"(<A NAME="N)" + std::to_string(i) + R"("/>)";
    // Starts dropped at a value no case expects, so a zero result shows the reader wrote it.
    std::size_t dropped = 12345;
    const hx::TNotificationList list = hx::ReadNotificationListReply(Reply(entries), {}, &dropped);
    ASSERT_EQ(list.size(), c.kept) << c.present;
    // With 5000 present the last name is N999, so the first thousand entries are kept and the
    // later ones dropped.
    EXPECT_EQ(list.back().name, std::string("N").append(std::to_string(c.kept - 1))) << c.present;
    EXPECT_EQ(dropped, c.dropped) << c.present;
  }
}

}  // namespace
}  // namespace hxtest
