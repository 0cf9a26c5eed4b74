// The queue of the session's events for the window: kept in the order they came, a rebuild making what
// came before it moot, bounds in count and bytes for a server that floods pushes (never at the cost of
// an enabled or disabled push), and what start-up drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
      // The acceptance's re-ask asks for the settings, the notifications and the zones: an enabled push
      // folds into it, with whatever came between; what comes after the push stays.
      {"enabled right behind a new acceptance", {kAcceptedAgain, kEnabled}, {kAcceptedAgain}},
      {"enabled behind a new acceptance and pushes",
       {kAcceptedAgain, Activated("A-Fire"), kDisabled, kEnabled, kStopped},
       {kAcceptedAgain, kStopped}},
      {"a new acceptance behind an enabled push", {kEnabled, kAcceptedAgain}, {kAcceptedAgain}},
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

// Captions up to the bound are kept whole; longer ones, up to as large as a frame, are dropped whole,
// so a flood of them never holds more than the byte bound.
TEST_F(ServerEvents, AFloodOfLargeCaptionsStaysWithinTheByteBound) {
  std::string roomy = "Fire";
  roomy.reserve(1 << 20);  // a short text that holds room for much more
  const std::string captions[] = {std::string(kMaxCaptionBytes, 'a'), std::string(kMaxCaptionBytes + 1, 'b'),
                                  std::string(1 << 20, 'c'), roomy};
  std::size_t most = 0;
  for (std::size_t i = 0; i < kMaxPendingServerEvents + 50; ++i) {
    for (const std::string& caption : captions) {
      PostServerEvent(Activated(caption));
      most = std::max(most, PendingServerEventBytes());
    }
  }
  EXPECT_LE(most, kMaxPendingServerEventBytes);
  const std::vector<TServerEvent> taken = TakeServerEvents();
  EXPECT_EQ(taken.size(), kMaxPendingServerEvents);
  EXPECT_EQ(taken.back(), Activated("Fire"));
  EXPECT_EQ(taken[taken.size() - 2], Activated(captions[0])) << "a caption at the bound is kept whole";
  EXPECT_TRUE(std::none_of(taken.begin(), taken.end(),
                           [](const TServerEvent& e) { return e.caption.size() > kMaxCaptionBytes; }));
  EXPECT_EQ(g_lines, (std::vector<std::string>{
                         "Server push dropped: a notification caption of 1025 bytes (at most 1024)",
                         "Server pushes arrive faster than they are applied: the oldest are dropped"}));
}

// What the bar shows after the events: shown or hidden as an enabled or disabled push says, asked anew
// after a new acceptance, or as it was. Selections leave it as it is.
enum class Bar { AsItWas, Shown, Hidden, AskedAnew };
// An enabled push after a new acceptance is what the acceptance's re-ask asks anyway.
Bar BarAfter(const std::vector<TServerEvent>& events) {
  Bar bar = Bar::AsItWas;
  bool reasked = false;
  for (const TServerEvent& e : events) {
    reasked = reasked || e.kind == TServerEventKind::AcceptedAgain;
    if (e.kind == TServerEventKind::Enabled) bar = reasked ? Bar::AskedAnew : Bar::Shown;
    if (e.kind == TServerEventKind::Disabled) bar = Bar::Hidden;
    if (e.kind == TServerEventKind::AcceptedAgain) bar = Bar::AskedAnew;
  }
  return bar;
}

// However many pushes a flood drops, the bar ends as the server last said.
TEST_F(ServerEvents, AFloodNeverDropsAnEnabledOrDisabledPush) {
  const auto flood = [](std::size_t n) {
    std::vector<TServerEvent> events;
    for (std::size_t i = 0; i < n; ++i) events.push_back(i % 3 == 2 ? kStopped : Activated(std::to_string(i)));
    return events;
  };
  const auto join = [](std::initializer_list<std::vector<TServerEvent>> parts) {
    std::vector<TServerEvent> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::size_t full = kMaxPendingServerEvents + 20;
  std::vector<TServerEvent> alternating;  // a disabled push between every two selections
  for (const TServerEvent& e : flood(2 * full)) alternating.insert(alternating.end(), {e, kDisabled});
  std::vector<TServerEvent> random;  // a seeded mix: floods between rare rebuilds, disabled now and then
  std::mt19937 gen(24);
  for (int i = 0; i < 20000; ++i) {
    const unsigned r = gen() % 1000;
    random.push_back(r == 0   ? kEnabled
                     : r == 1 ? kAcceptedAgain
                     : r < 12 ? kDisabled
                     : r % 2  ? kStopped
                              : Activated(std::to_string(i)));
  }
  struct Case {
    const char* what;
    std::vector<TServerEvent> posted;
    Bar bar;
  };
  const Case cases[] = {
      {"disabled, then a flood", join({{kDisabled}, flood(full)}), Bar::Hidden},
      {"enabled and disabled, then a flood", join({{kEnabled, kDisabled}, flood(full)}), Bar::Hidden},
      {"disabled in the middle of a flood", join({flood(full), {kDisabled}, flood(full)}), Bar::Hidden},
      {"enabled, a flood, disabled, a flood", join({{kEnabled}, flood(full), {kDisabled}, flood(full)}), Bar::Hidden},
      {"disabled, a flood, enabled, a flood", join({{kDisabled}, flood(full), {kEnabled}, flood(full)}), Bar::Shown},
      {"accepted again, disabled, a flood", join({{kAcceptedAgain, kDisabled}, flood(full)}), Bar::Hidden},
      {"accepted again, a flood", join({{kAcceptedAgain}, flood(full)}), Bar::AskedAnew},
      {"accepted again, disabled, a flood, enabled", join({{kAcceptedAgain, kDisabled}, flood(full), {kEnabled}}),
       Bar::AskedAnew},
      {"disabled between every two selections", alternating, Bar::Hidden},
      {"a seeded mix", random, BarAfter(random)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const TServerEvent& e : c.posted) PostServerEvent(e);
    const std::vector<TServerEvent> taken = TakeServerEvents();
    EXPECT_LE(taken.size(), kMaxPendingServerEvents);
    EXPECT_EQ(BarAfter(c.posted), c.bar);
    EXPECT_EQ(BarAfter(taken), c.bar) << "the bar does not end as the server last said";
    const bool folded = c.posted.back() == kEnabled && c.bar == Bar::AskedAnew;
    EXPECT_EQ(taken.back(), folded ? kAcceptedAgain : c.posted.back()) << "the newest push is kept, or folded";
  }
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
