// The queue of the session's events for the window: kept in the order they came, a rebuild making what
// came before it moot, a bound for a server that floods pushes, and what start-up drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/session_log.h"
#include "session/session_state.h"

namespace hx {
namespace {

std::vector<std::string> g_lines;
void Capture(const std::string& text) { g_lines.push_back(text); }

const TServerEvent kEnabled{TServerEventKind::Enabled, {}};
const TServerEvent kDisabled{TServerEventKind::Disabled, {}};
const TServerEvent kStopped{TServerEventKind::Stopped, {}};
const TServerEvent kAcceptedAgain{TServerEventKind::AcceptedAgain, {}};
TServerEvent Activated(const std::string& caption) { return {TServerEventKind::Activated, caption}; }

class ServerEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)TakeServerEvents();
    g_lines.clear();
    SetSessionLogSink(&Capture);
  }
  void TearDown() override {
    (void)TakeServerEvents();
    SetSessionLogSink(nullptr);
  }
  static std::vector<TServerEvent> PostAndTake(const std::vector<TServerEvent>& posted) {
    for (const TServerEvent& event : posted) PostServerEvent(event);
    return TakeServerEvents();
  }
};

TEST_F(ServerEvents, KeptInOrderWithEverythingBeforeARebuildLeftOut) {
  struct Case {
    const char* what;
    std::vector<TServerEvent> posted, taken;
  };
  const Case cases[] = {
      {"selections in order", {kStopped, Activated("A-Flood")}, {kStopped, Activated("A-Flood")}},
      {"and the other way round", {Activated("A-Flood"), kStopped}, {Activated("A-Flood"), kStopped}},
      {"enabled, then disabled", {kEnabled, kDisabled}, {kEnabled, kDisabled}},
      {"disabled, then enabled", {kDisabled, Activated("Fire"), kEnabled}, {kEnabled}},
      {"accepted again after pushes", {kEnabled, Activated("A-Fire"), kAcceptedAgain, Activated("B-Flood")},
       {kAcceptedAgain, Activated("B-Flood")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PostAndTake(c.posted), c.taken);
    EXPECT_TRUE(TakeServerEvents().empty()) << "a take leaves none";
  }
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(ServerEvents, AFloodKeepsTheNewestAndALeadingRebuildWithOneLogLine) {
  PostServerEvent(kEnabled);
  const std::size_t flood = kMaxPendingServerEvents + 50;
  for (std::size_t i = 0; i < flood; ++i) PostServerEvent(Activated(std::to_string(i)));
  const std::vector<TServerEvent> taken = TakeServerEvents();
  ASSERT_EQ(taken.size(), kMaxPendingServerEvents);
  EXPECT_EQ(taken.front(), kEnabled);
  EXPECT_EQ(taken[1], Activated(std::to_string(flood - kMaxPendingServerEvents + 1)));
  EXPECT_EQ(taken.back(), Activated(std::to_string(flood - 1)));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"Server pushes arrive faster than they are applied: the oldest are dropped"}));

  // Once taken, the next flood is told of again.
  for (std::size_t i = 0; i <= kMaxPendingServerEvents; ++i) PostServerEvent(kStopped);
  EXPECT_EQ(TakeServerEvents().size(), kMaxPendingServerEvents);
  EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(ServerEvents, StartUpKeepsOnlyTheEnabledAndDisabledPushes) {
  for (const TServerEvent& event : {Activated("Fire"), kDisabled, kStopped, kEnabled, kStopped, Activated("Fire")}) {
    PostServerEvent(event);
  }
  PostServerEvent(kDisabled);
  DropStartupServerEvents();
  EXPECT_EQ(TakeServerEvents(), (std::vector<TServerEvent>{kEnabled, kDisabled}));

  PostServerEvent(kAcceptedAgain);
  DropStartupServerEvents();
  EXPECT_TRUE(TakeServerEvents().empty());
}

}  // namespace
}  // namespace hx
