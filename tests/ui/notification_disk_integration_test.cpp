// Saving notification icons on a real, small disk: nothing saved that would leave the disk nearly
// full, the system's own reason when a write fails, and an earlier picture kept either way.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <optional>

#include "ui/notification_bitmaps.h"
#include "ui/notification_rules.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDiskBytes = 2 << 20;  // reserve: 5 % of it, 104,857 bytes

std::size_t FilesIn(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename() != ".filler" ? 1 : 0;
  return n;
}

class NotificationDiskTest : public NotificationFixture {
 protected:
  // Mounted on the program folder; unmounted before the fixture removes the folder.
  std::optional<SmallDisk> disk;

  bool MountDisk() {
    disk.emplace(ProgramFolder(), kDiskBytes);
    return disk->Mounted();
  }
};

#define MOUNT_OR_SKIP()                                                                             \
  if (!MountDisk()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk->Why()                 \
                                 << "): the small-disk cases need one (run as root)"

TEST_F(NotificationDiskTest, AnIconThatWouldLeaveTheDiskNearlyFullIsNotSaved) {
  MOUNT_OR_SKIP();
  const std::string earlier = BmpBytes(Qt::red, 16);
  WriteFileBytes(ProgramFolder() / "Fire.bmp", earlier);
  struct Case {
    const char* what;
    std::string bytes;
    bool saved;
  };
  const Case cases[] = {
      {"30 KB would leave less than the reserve", BmpBytes(Qt::blue, 100), false},
      {"3 KB leaves more than the reserve", BmpBytes(Qt::blue, 32), true},
  };
  for (const Case& c : cases) {
    disk->LeaveFree(hx::IconFreeSpaceReserve(kDiskBytes) + 16 * 1024);
    const std::string path = (ProgramFolder() / "Fire.bmp").string();
    const auto failure = hx::SaveNotificationBitmap(path, c.bytes);
    EXPECT_EQ(!failure.has_value(), c.saved) << c.what << ": " << failure.value_or("");
    EXPECT_EQ(ReadFileBytes(path), c.saved ? c.bytes : earlier) << c.what;
    if (!c.saved) {
      EXPECT_NE(failure->find("would leave less than 104857 bytes free"), std::string::npos) << *failure;
    }
    EXPECT_EQ(FilesIn(ProgramFolder()), 1u) << c.what << ": no temporary file stays";
  }
}

TEST_F(NotificationDiskTest, AFailedWriteTellsTheSystemsReasonAndKeepsTheEarlierFile) {
  MOUNT_OR_SKIP();
  const std::string earlier = BmpBytes(Qt::red, 16);
  const std::string path = (ProgramFolder() / "Fire.bmp").string();
  WriteFileBytes(path, earlier);
  disk->LeaveFree(0);
  // A reading that claims room, so the write itself meets the full disk.
  const hx::TFreeSpaceReader roomy = [](const std::string&) {
    return std::optional<hx::TFileSystemSpace>(hx::TFileSystemSpace{std::uint64_t{1} << 40, std::uint64_t{1} << 41});
  };
  const auto failure = hx::SaveNotificationBitmap(path, BmpBytes(Qt::blue, 100), roomy);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "No space left on device");
  EXPECT_EQ(ReadFileBytes(path), earlier);
  EXPECT_EQ(FilesIn(ProgramFolder()), 1u) << "no temporary file stays";
}

TEST_F(NotificationDiskTest, TheWindowLogsWhyAnIconWasNotSavedAndShowsTheEarlierPicture) {
  MOUNT_OR_SKIP();
  const std::string earlier = BmpBytes(Qt::red, 16);
  WriteFileBytes(ProgramFolder() / "Fire.bmp", earlier);
  const std::string line = "Unable to save notification icon " + (ProgramFolder() / "Fire.bmp").string() +
                           ": it would leave less than 104857 bytes free on the disk";
  const int before = LogCount(line);
  const std::string small = BmpBytes(Qt::green, 32);
  StartWith({{"Fire", BmpBytes(Qt::blue, 100)}, {"Gas", small}});
  hx::TfrmMainWin& w = MakeWindow();  // writes its settings file into the program folder first
  disk->LeaveFree(hx::IconFreeSpaceReserve(kDiskBytes) + 16 * 1024);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fire.bmp"), earlier);
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Gas.bmp"), small);  // the next icon is still fetched
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{true, true}));
  EXPECT_TRUE(LogReaches(line, before + 1));
}

}  // namespace
}  // namespace hxtest
