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

// Before its requests start-up drops only a new acceptance (its requests answer it); after them the
// activated and stopped pushes, keeping a new acceptance that came while they waited (they may have
// gone to the connection that closed).
TEST_F(ServerEvents, StartUpDropsANewAcceptanceBeforeItsRequestsAndThePushesAfterThem) {
  struct Case {
    TStartupDrop drop;
    std::vector<TServerEvent> posted, kept;
  };
  const Case cases[] = {
      {TStartupDrop::Pushes,
       {Activated("Fire"), kDisabled, kStopped, kEnabled, kStopped, Activated("Fire"), kDisabled},
       {kEnabled, kDisabled}},
      {TStartupDrop::Pushes, {kAcceptedAgain, Activated("Fire"), kDisabled}, {kAcceptedAgain, kDisabled}},
      {TStartupDrop::NewAcceptance, {kAcceptedAgain}, {}},
      {TStartupDrop::NewAcceptance, {kAcceptedAgain, Activated("Fire"), kStopped, kDisabled},
       {Activated("Fire"), kStopped, kDisabled}},
  };
  for (const Case& c : cases) {
    for (const TServerEvent& event : c.posted) PostServerEvent(event);
    DropStartupServerEvents(c.drop);
    EXPECT_EQ(TakeServerEvents(), c.kept) << (c.drop == TStartupDrop::Pushes ? "pushes" : "new acceptance");
  }
}

}  // namespace
}  // namespace hx
