// Launching and stopping notifications from the bar and the server's pushes, through the real window
// and the stand-in server; the items as the keyboard and accessibility tools reach them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "session/session_state.h"
#include "session/session_thread.h"
#include "ui/support/notification_fixture.h"

namespace hxtest {
namespace {

// Tests refer to these by index: 0 is Fire, 1 is Lockdown and 2 is Weather.
std::vector<Notification> ThreeDemo() {
  return {{"Fire", BmpBytes(Qt::red)}, {"Lockdown", BmpBytes(Qt::green)}, {"Weather", BmpBytes(Qt::blue)}};
}

class NotificationActionsTest : public NotificationFixture {
 protected:
  hx::TNotificationBar& Bar() { return *window->InspectorBar1; }
  hx::TNotificationBar& ShownBar() {
    StartWith(ThreeDemo());
    ShownWindow();
    return Bar();
  }
  // Keeps overwriting with each match, so the text of the last request with that command wins; if
  // none matched it returns an empty string, and a find on it then fails the check.
  std::string LastRequestText(const std::string& command) const {
    std::string text;
    for (const auto& r : server->Requests()) {
      if (r.command == command) text = r.text;
    }
    return text;
  }
  // Keeps the timer from ticking, so that the test runs the ticks itself.
  void HoldTimer() { window->tmMessageCheck->stop(); }
};

TEST_F(NotificationActionsTest, LaunchAsksFirstAndOnlyOKActivates) {
  struct Case {
    bool ok;
    std::vector<bool> selected;
    std::size_t activations;
  };
  // Cancel leaves every item unselected and sends nothing; OK selects Lockdown (index 1) and sends
  // exactly one ACTIVATEALERT.
  for (const Case& c : {Case{false, {false, false, false}, 0}, Case{true, {false, true, false}, 1}}) {
    hx::TNotificationBar& bar = ShownBar();
    presenter->confirm_answer = c.ok;
    ClickItem(bar, 1);
    ASSERT_EQ(Confirmations().size(), 1u) << c.ok;
    EXPECT_EQ(Confirmations()[0], "Are you sure you want to launch notification: Lockdown?");
    EXPECT_EQ(Selected(bar), c.selected) << c.ok;
    EXPECT_EQ(RequestCount("ACTIVATEALERT"), c.activations) << c.ok;
    if (c.ok) {
      EXPECT_NE(LastRequestText("ACTIVATEALERT").find(R"(<PARAMETERS NAME="Lockdown"/>)"), std::string::npos);
    }
    EXPECT_TRUE(Warnings().empty());
    // Rebuilding the fixture gives the next case a fresh server, window and presenter, so its
    // counts start from zero.
    TearDown();
    SetUp();
  }
}

TEST_F(NotificationActionsTest, ABarRebuiltWhileTheBoxIsOpenDecidesWhatOKLaunches) {
  struct Case {
    const char* what;
    std::vector<std::string> rebuilt;  // the server's list when the bar is rebuilt under the box
    std::vector<bool> selected;
    std::size_t activations;
  };
  // In "gone", Lockdown is missing from the rebuilt list, so OK finds nothing to launch. In
  // "moved", Lockdown now sits at index 0, so OK selects index 0 and sends Lockdown. OK goes by
  // the caption, not by the clicked index.
  const Case cases[] = {
      {"gone: nothing sent, nothing selected", {"Fire", "Weather"}, {false, false}, 0},
      {"moved: the item with the caption", {"Lockdown", "Fire"}, {true, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hx::TNotificationBar& bar = ShownBar();
    // While the box waits for the operator, the timer's tick meets an enable push and rebuilds the bar.
    notification_presenter->while_confirming = [&] {
      std::vector<Notification> list;
      for (const auto& name : c.rebuilt) list.push_back({name, BmpBytes(Qt::red)});
      server->SetNotifications(list);
      server->PushEnableNotification();
      EXPECT_TRUE(QTest::qWaitFor([&] { return Captions(bar) == c.rebuilt; }, 10000));
    };
    // Index 1 is Lockdown at the moment of the click; the rebuild happens only afterwards.
    ClickItem(bar, 1);
    EXPECT_EQ(Confirmations().size(), 1u);
    EXPECT_EQ(Selected(bar), c.selected);
    EXPECT_EQ(RequestCount("ACTIVATEALERT"), c.activations);
    if (c.activations > 0) {
      EXPECT_NE(LastRequestText("ACTIVATEALERT").find(R"(<PARAMETERS NAME="Lockdown"/>)"), std::string::npos);
    }
    EXPECT_TRUE(Warnings().empty());
    TearDown();
    SetUp();
  }
}

TEST_F(NotificationActionsTest, WhileOneIsActiveOthersDoNothingAndTheActiveOneStops) {
  hx::TNotificationBar& bar = ShownBar();
  // Launching Fire goes through the confirmation and accounts for the single confirmation and
  // ACTIVATEALERT counted below.
  ClickItem(bar, 0);
  ASSERT_EQ(Selected(bar), (std::vector<bool>{true, false, false}));
  // Another item: no box, no request.
  ClickItem(bar, 2);
  EXPECT_EQ(Confirmations().size(), 1u);
  EXPECT_EQ(RequestCount("ACTIVATEALERT"), 1u);
  EXPECT_EQ(Selected(bar), (std::vector<bool>{true, false, false}));
  // The active one: stopped without asking, even when the server does not answer.
  server->SetRepliesEnabled(false);
  ClickItem(bar, 0);
  EXPECT_EQ(Confirmations().size(), 1u);
  EXPECT_NE(LastRequestText("STOPALERT").find(R"(<PARAMETERS NAME="Fire"/>)"), std::string::npos);
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(NotificationActionsTest, NoReplyToAnActivationWarnsAndKeepsTheItemSelected) {
  // Counted before the fixture starts, so the check below needs exactly one more log line. The log
  // says "No response" while the box says "No Response".
  const int before = LogCount("Unable to activate alert: No response");
  hx::TNotificationBar& bar = ShownBar();
  server->SetRepliesEnabled(false);
  ClickItem(bar, 2);
  EXPECT_EQ(Warnings(), (std::vector<QString>{"Warning: Unable to activate alert: No Response"}));
  // A failed activation keeps Weather selected.
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(LogReaches("Unable to activate alert: No response", before + 1));
}

TEST_F(NotificationActionsTest, PushesKeepTheBarInStep) {
  struct Case {
    const char* what;
    std::function<void(PagingServer&)> push;
    std::vector<bool> selected;  // starting from Lockdown active
    bool bar_visible;
    std::size_t fetches = 0;
  };
  // The "weather" push matches no caption exactly, so only Lockdown stays selected. "disabled"
  // hides the bar but keeps its selection. "enabled" refetches the list once and rebuilds the bar
  // with nothing selected.
  const Case cases[] = {
      {"activated, matching", [](PagingServer& s) { s.PushNotificationActivated("Weather"); }, {false, true, true}, true},
      {"activated, matching no caption exactly", [](PagingServer& s) { s.PushNotificationActivated("weather"); },
       {false, true, false}, true},
      {"stopped", [](PagingServer& s) { s.PushNotificationStopped("Lockdown"); }, {false, false, false}, true},
      {"disabled: hidden, not emptied", [](PagingServer& s) { s.PushDisableNotification(); }, {false, true, false}, false},
      {"enabled: rebuilt", [](PagingServer& s) { s.PushEnableNotification(); }, {false, false, false}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hx::TNotificationBar& bar = ShownBar();
    // Lockdown is marked active as the starting state of every case.
    bar.SetItemSelected(1, true);
    const std::size_t lists = RequestCount("GETEMERGENCYALERTLIST");
    c.push(*server);
    // A tick runs whole between two looks of the wait, so the state seen is a tick's result.
    EXPECT_TRUE(Eventually([&] {
      return Selected(bar) == c.selected && bar.isVisible() == c.bar_visible &&
             RequestCount("GETEMERGENCYALERTLIST") == lists + c.fetches;
    }));
    // Waiting lets later ticks run, to show they leave the result alone.
    QTest::qWait(300);  // later ticks change nothing more
    EXPECT_EQ(Selected(bar), c.selected);
    // The ticks have consumed every pushed event.
    EXPECT_TRUE(hx::TakeServerEvents().empty());
    // The widths 482 and 377 differ by the bar's 105, so the window shrinks exactly by the bar
    // when it hides.
    EXPECT_EQ(window->frameGeometry().size(), c.bar_visible ? QSize(482, 375) : QSize(377, 375));
    // The server's list is still ThreeDemo, so even the rebuilt bar keeps the same captions.
    EXPECT_EQ(Captions(bar), (std::vector<std::string>{"Fire", "Lockdown", "Weather"}));
    TearDown();
    SetUp();
  }
}

TEST_F(NotificationActionsTest, PushesInOneTickApplyInTheOrderTheyCame) {
  struct Case {
    const char* what;
    std::function<void(PagingServer&)> pushes;
    hx::TServerEvent last;
    std::vector<bool> selected;  // starting from Lockdown active
    bool bar_visible;
    std::size_t fetches;
  };
  const Case cases[] = {
      {"stopped, then another activated", [](PagingServer& s) {
         s.PushNotificationStopped("Lockdown");
         s.PushNotificationActivated("Weather");
       }, {hx::TServerEventKind::Activated, "Weather"}, {false, false, true}, true, 0},
      {"activated, then stopped", [](PagingServer& s) {
         s.PushNotificationActivated("Fire");
         s.PushNotificationStopped("Fire");
       }, {hx::TServerEventKind::Stopped, {}}, {false, false, false}, true, 0},
      {"enabled, then disabled: fetched, then hidden", [](PagingServer& s) {
         s.PushEnableNotification();
         s.PushDisableNotification();
       }, {hx::TServerEventKind::Disabled, {}}, {false, false, false}, false, 1},
      {"disabled, then enabled: shown rebuilt", [](PagingServer& s) {
         s.PushDisableNotification();
         s.PushEnableNotification();
       }, {hx::TServerEventKind::Enabled, {}}, {false, false, false}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hx::TNotificationBar& bar = ShownBar();
    // With the timer stopped, all of a case's pushes queue up and the single manual tick below
    // applies them together.
    HoldTimer();
    bar.SetItemSelected(1, true);
    const std::size_t lists = RequestCount("GETEMERGENCYALERTLIST");
    c.pushes(*server);
    // Waits until the case's last push has arrived, so every push is queued before the tick.
    ASSERT_TRUE(AwaitServerEvent(c.last));
    // One tick applies them all; an enabled push starts a fetch off the window's thread, and the
    // events behind it wait for the rebuilt bar, which a later tick shows.
    window->tmMessageCheckTimer();
    const auto applied = [&] {
      return Selected(bar) == c.selected && bar.isVisible() == c.bar_visible &&
             RequestCount("GETEMERGENCYALERTLIST") == lists + c.fetches &&
             window->frameGeometry().size() == (c.bar_visible ? QSize(482, 375) : QSize(377, 375));
    };
    // Without a fetch the state must be right immediately after the one tick. With a fetch, later
    // ticks are needed to show the rebuilt bar.
    EXPECT_TRUE(c.fetches == 0 ? applied() : Eventually(applied))
        << "selected " << testing::PrintToString(Selected(bar)) << ", visible " << bar.isVisible();
    QTest::qWait(300);  // later ticks change nothing more
    EXPECT_TRUE(applied());
    // HoldTimer stopped the timer, so this asserts it is running again after the tick.
    EXPECT_TRUE(window->tmMessageCheck->isActive());
    TearDown();
    SetUp();
  }
}

TEST_F(NotificationActionsTest, ItemsAreReachableByAccessibilityTools) {
  hx::TNotificationBar& bar = ShownBar();
  // The accessible interface of the bar's list view holds one child per item, in bar order.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar.ItemView());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Notifications");
  ASSERT_EQ(list->childCount(), 3);
  const char* names[] = {"Fire", "Lockdown", "Weather"};
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* item = list->child(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name), names[i]);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->state().selectable);
    EXPECT_FALSE(item->state().selected);
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->indexOfChild(item), i);
    ASSERT_NE(item->actionInterface(), nullptr);
    EXPECT_TRUE(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  // A push shows as the item's selected state.
  server->PushNotificationActivated("Lockdown");
  EXPECT_TRUE(Eventually([&] { return list->child(1)->state().selected; }));
  // Pressing the active item stops it; pressing another one then asks first.
  list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(Eventually([&] { return RequestCount("STOPALERT") == 1 && !list->child(1)->state().selected; }));
  list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // This is the test's first confirmation, because neither the push nor the stop asked.
  EXPECT_TRUE(Eventually([&] { return Confirmations().size() == 1; }));
  EXPECT_EQ(Confirmations()[0], "Are you sure you want to launch notification: Weather?");
  EXPECT_TRUE(Eventually([&] { return list->child(2)->state().selected; }));
}

TEST_F(NotificationActionsTest, ItemsArePressedFromTheKeyboard) {
  hx::TNotificationBar& bar = ShownBar();
  QListWidget* view = bar.ItemView();
  EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
  // Starting at row 0, the moves below land on rows 1, 2 and then 1 again.
  view->setCurrentRow(0);
  // Refusing every confirmation makes each key press only record a box and launch nothing.
  presenter->confirm_answer = false;
  struct Case {
    Qt::Key move;
    Qt::Key press;
    const char* caption;
  };
  const Case cases[] = {{Qt::Key_Down, Qt::Key_Space, "Lockdown"},
                        {Qt::Key_Down, Qt::Key_Return, "Weather"},
                        {Qt::Key_Up, Qt::Key_Enter, "Lockdown"}};
  for (const Case& c : cases) {
    QTest::keyClick(view, c.move);
    QTest::keyClick(view, c.press);
    ASSERT_FALSE(Confirmations().empty());
    EXPECT_EQ(Confirmations().back(), QString("Are you sure you want to launch notification: ") + c.caption + "?");
  }
  // Moving through the items selects nothing by itself.
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, false, false}));
  // Row 1 is still current after the last Up, so Space now launches Lockdown.
  presenter->confirm_answer = true;
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(Selected(bar), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(RequestCount("ACTIVATEALERT"), 1u);
}

}  // namespace
}  // namespace hxtest
