// The bitmap file name rule and the room a saved icon must leave, without a window.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_space.h"
#include "ui/notification_rules.h"

namespace hxtest {
namespace {

// IconSaveRefusal refuses icons over 1 MiB, and icons that would leave less free space than the
// reserve; the reserve is the smaller of 5 % of the disk and 256 MiB.
TEST(IconSaveRefusal, SizeAndFreeSpaceBounds) {
  constexpr std::uint64_t MiB = 1 << 20;
  constexpr std::uint64_t GiB = MiB << 10;
  struct Case {
    const char* what;
    std::size_t size;
    std::optional<hx::TFileSystemSpace> space;
    bool refused;
  };
  // Leaving exactly the reserve is allowed: 5 MiB + 4096 free less a 4096-byte icon leaves 5 MiB,
  // while 4097 bytes leaves one byte less and is refused. With the space unknown, only the size
  // bound applies.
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
  // 5 % of 100 MiB is 5 MiB, below 256 MiB; 5 % of 1 TiB is about 51 GiB, so 256 MiB is used.
  EXPECT_EQ(hx::IconFreeSpaceReserve(100 * MiB), 5 * MiB);
  EXPECT_EQ(hx::IconFreeSpaceReserve(1024 * GiB), 256 * MiB);
}

TEST(NotificationBitmapPath, OnlyNamesThatStayInTheProgramFolder) {
  // The folder ends in '/', so each name is appended as it stands, followed by ".bmp".
  const std::string dir = "/opt/hx/";
  struct Case {
    std::string name;
    const char* path;  // nullptr: no file at all
  };
  // Dots, backslashes and non-ASCII letters are kept. An empty name, "." or "..", any '/' and an
  // embedded NUL give no path.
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
