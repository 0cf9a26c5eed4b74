// The notification bar against a server that sends too much: pictures declaring huge sizes, icons of
// megabytes, lists of thousands, and icons that never come.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <optional>

#include "ui/notification_rules.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

namespace fs = std::filesystem;

// Adds nothing to NotificationFixture; the tests below get their own suite name and use the
// fixture's server, program folder, log and window helpers.
class NotificationHostileTest : public NotificationFixture {};

TEST_F(NotificationHostileTest, HugePicturesAreRefusedAndLargeOnesKeptAtTheDrawnSize) {
  // The refused picture is reported on the log with the "Error loading notifications:" prefix, the
  // full file path and both the declared size and the 1024x1024 bound.
  const std::string refused = "Error loading notifications: Cannot open file \"" + ProgramFolder().string() +
                              "/Huge.bmp\": picture of 5792x5792 pixels is larger than 1024x1024";
  // The log may already hold this line from earlier runs, so each check compares against the count
  // taken here rather than against zero.
  const int before = LogCount(refused);
  // 1,080 bytes each that would decode to 33 million pixels.
  StartWith({{"Huge", RleBmpBytes(5792, 5792)}, {"Large", BmpBytes(Qt::red, 512)}, {"Small", BmpBytes(Qt::red, 32)},
             {"Huge2", RleBmpBytes(5792, 5792)}});
  hx::TfrmMainWin& w = ShownWindow();
  const hx::TNotificationBar& bar = *w.InspectorBar1;
  EXPECT_EQ(Captions(bar), (std::vector<std::string>{"Huge", "Large", "Small", "Huge2"}));
  // A refused picture leaves the item with no picture (an empty QSize) while its caption stays;
  // the 512-pixel picture is scaled down to the 64-pixel drawn size and the 32-pixel one is kept
  // as it is.
  EXPECT_EQ(bar.ItemPictureSize(0), QSize());
  EXPECT_EQ(bar.ItemPictureSize(1), QSize(64, 64));  // only the drawn size is kept
  EXPECT_EQ(bar.ItemPictureSize(2), QSize(32, 32));
  EXPECT_EQ(bar.ItemPictureSize(3), QSize());
  EXPECT_EQ(fs::file_size(ProgramFolder() / "Huge.bmp"), 1080u);  // the file is kept as the server sent it
  // Flushed first so that the line written while the window loaded is counted.
  FlushLog();
  EXPECT_EQ(LogCount(refused), before + 1);
}

TEST_F(NotificationHostileTest, IconsOverOneMiBAreNotSaved) {
  const std::string earlier = BmpBytes(Qt::red, 16);
  WriteFileBytes(ProgramFolder() / "Big.bmp", earlier);
  // One byte over the bound gives the 1048577 in the expected line; the contents are not a bitmap,
  // so the refusal comes from the size alone.
  const std::string too_big(hx::kMaxIconBytes + 1, 'x');
  const std::string line = "Unable to save notification icon " + (ProgramFolder() / "Big.bmp").string() +
                           ": icon of 1048577 bytes is larger than 1048576 bytes";
  const int before = LogCount(line);
  // "New" has no earlier file and so gets none, and "Fine", after two refusals, is still fetched
  // and saved.
  StartWith({{"Big", too_big}, {"New", std::string(hx::kMaxIconBytes + 1, 'y')}, {"Fine", BmpBytes(Qt::blue)}});
  hx::TfrmMainWin& w = ShownWindow();
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Big.bmp"), earlier);
  EXPECT_FALSE(fs::exists(ProgramFolder() / "New.bmp"));
  EXPECT_EQ(ReadFileBytes(ProgramFolder() / "Fine.bmp"), BmpBytes(Qt::blue));
  // "Big" still shows its earlier 16-pixel picture; "New" has none.
  EXPECT_EQ(Pictures(*w.InspectorBar1), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(LogReaches(line, before + 1));
}

TEST_F(NotificationHostileTest, ALongListIsCutAndAnUnresponsiveServerCostsOneWait) {
  // 1005 entries sent: the first 1000 are kept and 5 are dropped.
  const std::string cut = "Notification list too long: 5 entries after the first 1000 dropped";
  // 999 is the 1000 kept entries less N0, the one whose icon never comes.
  const std::string skipped = "No icon from server for \"N0\": the 999 remaining notification icons are not asked for";
  const int before_cut = LogCount(cut);
  const int before_skipped = LogCount(skipped);
  std::vector<Notification> list;
  const std::string picture = BmpBytes(Qt::red, 8);
  for (int i = 0; i < 1005; ++i) {
    list.push_back({std::string("N").append(std::to_string(i)), picture});
    // Pictures from an earlier fetch: the items not asked for show them (and log no load error).
    WriteFileBytes(ProgramFolder() / (std::string("N").append(std::to_string(i)) + ".bmp"), picture);
  }
  StartWith({});
  // The set {0} marks N0 as the entry whose icon request goes unanswered.
  std::optional<ScriptedIconReplies> script(std::in_place, *server, list, std::set<int>{0});
  hx::TfrmMainWin& w = ShownWindow();
  script.reset();
  EXPECT_EQ(w.InspectorBar1->ItemCount(), 1000);
  EXPECT_EQ(w.InspectorBar1->ItemCaption(999), "N999");
  EXPECT_EQ(w.NotificationCount(), 1000u);
  // After the first icon goes unanswered, the other 999 are not requested, so the server waits out
  // only once.
  EXPECT_EQ(RequestCount("GETEMERGENCYALERTICON"), 1u);
  EXPECT_EQ(w.frameGeometry().height(), QGuiApplication::primaryScreen()->geometry().height() - 50);
  FlushLog();
  EXPECT_EQ(LogCount(cut), before_cut + 1);
  EXPECT_EQ(LogCount(skipped), before_skipped + 1);
}

}  // namespace
}  // namespace hxtest
