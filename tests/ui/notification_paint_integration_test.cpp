// What the notification bar really paints: the bar rendered offscreen, the colours of a selected
// (active) item against those of the others.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <cstdlib>

#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

class NotificationPaintTest : public NotificationFixture {};

bool Near(const QColor& seen, const QColor& wanted) {
  return std::abs(seen.red() - wanted.red()) <= 12 && std::abs(seen.green() - wanted.green()) <= 12 &&
         std::abs(seen.blue() - wanted.blue()) <= 12;
}

TEST_F(NotificationPaintTest, TheSelectedItemIsPaintedInTheSelectionGradient) {
  StartWith({{"Fire", BmpBytes(Qt::blue)}, {"Lockdown", BmpBytes(Qt::blue)}, {"Weather", BmpBytes(Qt::blue)}});
  hx::TNotificationBar& bar = *ShownWindow().InspectorBar1;
  bar.SetItemSelected(1, true);
  QListWidget* view = bar.ItemView();
  const QImage painted = view->viewport()->grab().toImage();
  // Points right of the caption's line, near the top and the bottom of each row: only the item's
  // background is drawn there.
  const auto top = [&](int row) {
    const QRect r = view->visualItemRect(view->item(row));
    return painted.pixelColor(r.right() - 2, r.top() + 2);
  };
  const auto bottom = [&](int row) {
    const QRect r = view->visualItemRect(view->item(row));
    return painted.pixelColor(r.right() - 2, r.bottom() - 2);
  };
  // From 255, 0, 0 at the top to 128, 0, 0 at the bottom.
  EXPECT_TRUE(Near(top(1), QColor(255, 0, 0))) << top(1).name().toStdString();
  EXPECT_TRUE(Near(bottom(1), QColor(128, 0, 0))) << bottom(1).name().toStdString();
  for (int row : {0, 2}) {
    EXPECT_LT(top(row).red() - top(row).green(), 40) << row << " " << top(row).name().toStdString();
    EXPECT_LT(bottom(row).red() - bottom(row).green(), 40) << row << " " << bottom(row).name().toStdString();
  }

  // Deselected, the same row goes back to the background the others have (no red cast).
  bar.SetItemSelected(1, false);
  const QImage cleared = view->viewport()->grab().toImage();
  const QRect r = view->visualItemRect(view->item(1));
  const QColor after = cleared.pixelColor(r.right() - 2, r.top() + 2);
  EXPECT_LT(after.red() - after.green(), 40) << after.name().toStdString();
}

}  // namespace
}  // namespace hxtest
