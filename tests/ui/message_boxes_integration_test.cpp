// The real message boxes, shown offscreen rather than recorded: a page's warning box at the window's
// top-left and the notification bar's confirmation at the mouse cursor, with their texts, icons,
// buttons and answers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "ui/support/notification_fixture.h"
#include "ui/support/page_fixture.h"

namespace hxtest {
namespace {

// What the box looked like when it was up, and how it was closed.
struct SeenBox {
  bool seen = false;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QPoint top_left;
};

// Runs `show` (which blocks in the box's own loop); a timer looks for the modal box, notes it and
// closes it with `answer`.
SeenBox ShowAndClose(const std::function<void()>& show, QMessageBox::StandardButton answer) {
  SeenBox seen;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll.stop();
    seen.seen = true;
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.top_left = box->frameGeometry().topLeft();
    box->button(answer)->click();
  });
  poll.start();
  show();
  poll.stop();
  return seen;
}

class PageWarningBoxTest : public PageFixture {};

TEST_F(PageWarningBoxTest, WarningBoxHasTheTextAnOKButtonAndSitsAtTheWindowsTopLeft) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  server->SetBusy(true);
  hx::SetMessagePresenter(nullptr);  // the real boxes in place of the recording presenter
  presenter = nullptr;
  w.move(140, 90);
  w.show();
  const SeenBox seen = ShowAndClose([&] { w.Button4->click(); }, QMessageBox::Ok);
  ASSERT_TRUE(seen.seen) << "no message box came up";
  // The CR of the text shows as a line break.
  EXPECT_EQ("Warning: Another page is currently being sent.\nPlease wait and retry in a few seconds.", seen.text);
  EXPECT_EQ(QMessageBox::Warning, seen.icon);
  EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Ok), seen.buttons);
  EXPECT_EQ(w.frameGeometry().topLeft(), seen.top_left);
}

class ConfirmationBoxTest : public NotificationFixture {};

TEST_F(ConfirmationBoxTest, ConfirmationHasOKAndCancelSitsAtTheCursorAndOnlyOKLaunches) {
  struct Case {
    QMessageBox::StandardButton answer;
    QPoint cursor;
    std::size_t activations;
  };
  for (const Case& c : {Case{QMessageBox::Cancel, {310, 220}, 0}, Case{QMessageBox::Ok, {260, 180}, 1}}) {
    SCOPED_TRACE(c.answer == QMessageBox::Ok ? "OK" : "Cancel");
    StartWith({{"Fire", BmpBytes(Qt::red)}, {"Lockdown", BmpBytes(Qt::green)}});
    ShownWindow();
    hx::SetMessagePresenter(nullptr);
    presenter = nullptr;
    QCursor::setPos(c.cursor);
    const SeenBox seen = ShowAndClose([&] { ClickItem(*window->InspectorBar1, 1); }, c.answer);
    ASSERT_TRUE(seen.seen) << "no message box came up";
    EXPECT_EQ("Are you sure you want to launch notification: Lockdown?", seen.text);
    EXPECT_EQ(QMessageBox::Question, seen.icon);
    EXPECT_EQ(QMessageBox::Ok | QMessageBox::Cancel, seen.buttons);
    EXPECT_EQ(c.cursor, seen.top_left);
    EXPECT_EQ(c.activations, RequestCount("ACTIVATEALERT"));
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace hxtest
