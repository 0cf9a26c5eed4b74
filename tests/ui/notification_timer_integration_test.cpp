// The message timer while its own tick runs a nested event loop: a real modal warning box opened by
// the tick. The timer stays off until the tick has ended, so no second tick runs inside the box. And
// an enabled push whose list or icon the server holds back: the window's thread runs on meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "session/session_state.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

using Clock = std::chrono::steady_clock;

class NotificationTimerTest : public NotificationFixture {};

TEST_F(NotificationTimerTest, NoTickRunsWhileATicksModalBoxIsOpen) {
  StartWith({{"Fire", BmpBytes(Qt::red)}, {"Lockdown", BmpBytes(Qt::green)}});
  hx::TfrmMainWin& w = ShownWindow();
  hx::TNotificationBar& bar = *w.InspectorBar1;
  ASSERT_TRUE(w.tmMessageCheck->isActive());

  struct Seen {
    std::optional<Clock::time_point> box, push;
    bool timer_on = false, selected = false, closed = false;
  } seen;
  // Watches from inside the box's own event loop: once the box is up, an activated push comes; the
  // box stays open for several timer intervals after the push has reached the station.
  QTimer watcher;
  watcher.setInterval(20);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || seen.closed) return;
    const auto now = Clock::now();
    if (!seen.box) {
      seen.box = now;
      server->PushNotificationActivated("Fire");
    }
    seen.timer_on = seen.timer_on || w.tmMessageCheck->isActive();
    seen.selected = seen.selected || bar.AnyItemSelected();
    if (!seen.push) {
      // Looked at and put back whole: the next tick is the one that must use it.
      std::vector<hx::TServerEvent> events = hx::TakeServerEvents();
      if (!events.empty()) seen.push = now;
      for (hx::TServerEvent& event : events) hx::PostServerEvent(std::move(event));
    }
    const bool waited = seen.push && now - *seen.push >= std::chrono::milliseconds(600);
    if (waited || seen.timer_on || seen.selected || now - *seen.box >= std::chrono::seconds(10)) {
      seen.closed = true;
      box->button(QMessageBox::Ok)->click();
    }
  });
  watcher.start();

  notification_presenter->real_warnings = true;
  server->SetRepliesEnabled(false);
  server->PushEnableNotification();  // the tick asks for the list, waits it out and opens the box
  ASSERT_TRUE(Eventually([&] { return seen.closed; }, std::chrono::seconds(30)));
  watcher.stop();

  EXPECT_EQ(Warnings(), (std::vector<QString>{"Warning: Unable to get notification list: No Response"}));
  EXPECT_TRUE(seen.push.has_value()) << "the activated push never reached the station while the box was open";
  EXPECT_FALSE(seen.timer_on) << "the timer ran while its tick's box was open";
  EXPECT_FALSE(seen.selected) << "a second tick ran inside the box";
  // Once the tick has ended, the timer runs again and the next tick applies the push.
  EXPECT_TRUE(Eventually([&] { return w.tmMessageCheck->isActive() && bar.ItemSelected(0); }));
}

// The server holds back the list or the icon of a fetch an enabled push started, for well over the
// bound below but within the station's wait: a timer on the window's thread keeps firing throughout
// (its longest gap is bounded at 1 s, generous for a busy machine), and the bar is rebuilt once the
// reply is in. A disabled push right behind the enabled one applies after the rebuild: the bar ends hidden.
TEST_F(NotificationTimerTest, AnEnabledPushsFetchNeverHoldsTheWindow) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    std::chrono::milliseconds list_delay, icon_delay;
    bool then_disabled;
  };
  const Case cases[] = {{"list held", 1500ms, 0ms, false}, {"icon held, then disabled", 0ms, 1500ms, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartWith({{"Fire", BmpBytes(Qt::red)}, {"Lockdown", BmpBytes(Qt::green)}});
    hx::TfrmMainWin& w = ShownWindow();
    hx::TNotificationBar& bar = *w.InspectorBar1;
    ASSERT_EQ(Captions(bar), (std::vector<std::string>{"Fire", "Lockdown"}));

    ServerConfig state;
    state.notifications = {{"Flood", BmpBytes(Qt::blue)}};
    server->SetRepliesEnabled(false);
    LateReply list(*server, "GETEMERGENCYALERTLIST", ServerReplyBytes(state, "PAGING", "GETEMERGENCYALERTLIST"),
                   c.list_delay);
    LateReply icon(*server, "GETEMERGENCYALERTICON",
                   ServerReplyBytes(state, "PAGING", "GETEMERGENCYALERTICON", "Flood"), c.icon_delay);
    Clock::duration longest{};
    auto last = Clock::now();
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
    probe.start();
    last = Clock::now();
    server->PushEnableNotification();
    if (c.then_disabled) server->PushDisableNotification();

    const bool visible = !c.then_disabled;
    EXPECT_TRUE(Eventually([&] {
      return list.Sent() && icon.Sent() && Captions(bar) == std::vector<std::string>{"Flood"} &&
             Pictures(bar) == std::vector<bool>{true} && bar.isVisible() == visible &&
             w.frameGeometry().size() == (visible ? QSize(482, 375) : QSize(377, 375));
    }, 15s)) << Captions(bar).size() << " items, visible " << bar.isVisible();
    // The probe runs on, so that a tick that held the thread until the bar was rebuilt is measured too.
    QTest::qWait(300);  // later ticks change nothing more
    probe.stop();
    EXPECT_LT(longest, 1s) << "the window's thread was held for "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_EQ(bar.isVisible(), visible);
    EXPECT_TRUE(Warnings().empty()) << Warnings().front().toStdString();
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace hxtest
