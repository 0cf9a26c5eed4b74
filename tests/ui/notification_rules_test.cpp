// The notification list reply and the bitmap file name rule, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/notification_rules.h"

namespace hxtest {
namespace {

std::vector<std::string> Names(const hx::TNotificationList& list) {
  std::vector<std::string> names;
  for (const auto& n : list) names.push_back(n.name);
  return names;
}

std::string Reply(const std::string& results) {
  return R"(<HXAPPSERVER><HXOBJECT NAME="PAGING"/><HXCOMMAND NAME="GETEMERGENCYALERTLIST"/>)" + results +
         "</HXAPPSERVER>";
}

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
    std::size_t dropped = 12345;
    const hx::TNotificationList list = hx::ReadNotificationListReply(Reply(entries), {}, &dropped);
    ASSERT_EQ(list.size(), c.kept) << c.present;
    EXPECT_EQ(list.back().name, std::string("N").append(std::to_string(c.kept - 1))) << c.present;
    EXPECT_EQ(dropped, c.dropped) << c.present;
  }
}

TEST(IconSaveRefusal, SizeAndFreeSpaceBounds) {
  constexpr std::uint64_t MiB = 1 << 20;
  constexpr std::uint64_t GiB = MiB << 10;
  struct Case {
    const char* what;
    std::size_t size;
    std::optional<hx::TFileSystemSpace> space;
    bool refused;
  };
  const Case cases[] = {
      {"a small icon on a roomy disk", 4096, hx::TFileSystemSpace{100 * GiB, 200 * GiB}, false},
      {"exactly 1 MiB", MiB, hx::TFileSystemSpace{100 * GiB, 200 * GiB}, false},
      {"one byte over 1 MiB", MiB + 1, hx::TFileSystemSpace{100 * GiB, 200 * GiB}, true},
      {"too large even with the space unknown", 8 * MiB, std::nullopt, true},
      {"space unknown: the write tells", 4096, std::nullopt, false},
      // Small disk: 5 % of 100 MiB (5 MiB) is the smaller reserve.
      {"small disk, leaves the 5 % reserve", 4096, hx::TFileSystemSpace{5 * MiB + 4096, 100 * MiB}, false},
      {"small disk, would dip into the 5 % reserve", 4097, hx::TFileSystemSpace{5 * MiB + 4096, 100 * MiB}, true},
      // Large disk: 256 MiB is the smaller reserve (5 % of 1 TiB would be 51 GiB).
      {"large disk, above 256 MiB free", 4096, hx::TFileSystemSpace{256 * MiB + 4096, 1024 * GiB}, false},
      {"large disk, would dip below 256 MiB", 4096, hx::TFileSystemSpace{256 * MiB + 4095, 1024 * GiB}, true},
      {"already below the reserve", 1, hx::TFileSystemSpace{MiB, 1024 * GiB}, true},
      {"full", 1, hx::TFileSystemSpace{0, 1024 * GiB}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::IconSaveRefusal(c.size, c.space).has_value(), c.refused) << c.what;
  }
  EXPECT_EQ(hx::IconFreeSpaceReserve(100 * MiB), 5 * MiB);
  EXPECT_EQ(hx::IconFreeSpaceReserve(1024 * GiB), 256 * MiB);
}

TEST(NotificationBitmapPath, OnlyNamesThatStayInTheProgramFolder) {
  const std::string dir = "/opt/hx/";
  struct Case {
    std::string name;
    const char* path;  // nullptr: no file at all
  };
  const Case cases[] = {
      {"Fire", "/opt/hx/Fire.bmp"},
      {"Fire & Smoke", "/opt/hx/Fire & Smoke.bmp"},
      {".hidden", "/opt/hx/.hidden.bmp"},
      {"...", "/opt/hx/....bmp"},
      {"back\\slash", "/opt/hx/back\\slash.bmp"},
      {"Grüße", "/opt/hx/Grüße.bmp"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/b", nullptr},
      {"/etc/passwd", nullptr},
      {"a/", nullptr},
      {std::string("a\0b", 3), nullptr},
  };
  for (const Case& c : cases) {
    const auto path = hx::NotificationBitmapPath(dir, c.name);
    if (c.path == nullptr) {
      EXPECT_FALSE(path.has_value()) << "name: " << c.name;
    } else {
      EXPECT_EQ(path.value_or("<none>"), c.path);
    }
  }
}

}  // namespace
}  // namespace hxtest
