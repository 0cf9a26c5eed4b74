// Reading a notification's bitmap file back for the bar: pictures scaled to what is drawn, pictures
// too large refused before they are decoded, and files that hold no picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <string>

#include "support/temp_dir.h"
#include "ui/notification_bar.h"
#include "ui/notification_bitmaps.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

std::string Rectangle(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

TEST(LoadNotificationBitmap, KeepsOnlyWhatIsDrawnAndRefusesHugePictures) {
  struct Case {
    const char* what;
    std::string bytes;
    QSize kept;           // empty: no picture
    const char* reason;   // part of the error text when there is no picture
  };
  const Case cases[] = {
      {"small: as it is", BmpBytes(Qt::red, 32), {32, 32}, ""},
      {"exactly the drawn size", BmpBytes(Qt::red, 64), {64, 64}, ""},
      {"wide: scaled to fit, shape kept", Rectangle(200, 100), {64, 32}, ""},
      {"at the bound: decoded and scaled", Rectangle(1024, 1024), {64, 64}, ""},
      {"a line at the bound keeps a pixel", Rectangle(1024, 1), {64, 1}, ""},
      {"one pixel too wide", Rectangle(1025, 8), {}, "picture of 1025x8 pixels is larger than 1024x1024"},
      // 1,080 bytes that would decode to a picture of 33 million pixels.
      {"small file, huge declared size", RleBmpBytes(5792, 5792), {}, "picture of 5792x5792 pixels is larger than 1024x1024"},
      {"huge height only", RleBmpBytes(16, 100000), {}, "picture of 16x100000 pixels is larger than 1024x1024"},
      {"empty file: said so", "", {}, "the file is empty"},
      {"no bitmap", "not a bitmap", {}, "Unable to read image data"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.str() + "icon.bmp";
    WriteFileBytes(path, c.bytes);
    const hx::TLoadedBitmap loaded = hx::LoadNotificationBitmap(path, hx::TNotificationBar::kImageSize);
    if (c.kept.isEmpty()) {
      EXPECT_TRUE(loaded.picture.isNull()) << c.what;
      EXPECT_EQ(loaded.error.rfind("Cannot open file \"" + path + "\": ", 0), 0u) << c.what << ": " << loaded.error;
      EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << c.what << ": " << loaded.error;
    } else {
      EXPECT_EQ(loaded.picture.size(), c.kept) << c.what << ": " << loaded.error;
      EXPECT_EQ(loaded.error, "") << c.what;
    }
  }
  const hx::TLoadedBitmap missing = hx::LoadNotificationBitmap(dir.str() + "missing.bmp", 64);
  EXPECT_TRUE(missing.picture.isNull());
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace
}  // namespace hxtest
