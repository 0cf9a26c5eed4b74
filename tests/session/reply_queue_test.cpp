// The reply queue's byte bound: the oldest unclaimed records go first, one log line per overflow,
// and the record just filed is never the one dropped. Its wait: woken by a matching record or the end,
// and its claim on what it would take when the connection closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/program_end.h"
#include "session/reply_queue.h"
#include "session/session_log.h"
#include "support/eventually.h"

namespace hx {
namespace {

std::vector<std::string> g_lines;
void Capture(const std::string& text) { g_lines.push_back(text); }

std::unique_ptr<THXMessageRec> Reply(const std::string& command, std::size_t bytes) {
  auto rec = std::make_unique<THXMessageRec>();
  rec->objectname = "PAGING";
  rec->methodname = command;
  rec->xmlstring.assign(bytes, 'x');
  return rec;
}

std::unique_ptr<THXMessageRec> Take(THXMessageList& list, const std::string& command) {
  return list.TakeFirst([&](const THXMessageRec& r) { return r.methodname == command; });
}

class ReplyQueueBound : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetSessionLogSink(&Capture);
  }
  void TearDown() override { SetSessionLogSink(nullptr); }
};

TEST_F(ReplyQueueBound, TheOldestUnclaimedRepliesGoFirst) {
  THXMessageList list(10000);
  list.Add(Reply("A", 4000));
  list.Add(Reply("B", 4000));
  EXPECT_TRUE(g_lines.empty());
  list.Add(Reply("C", 4000));  // over the bound: A goes
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].rfind("Reply queue full: dropped 1 unclaimed reply (", 0), 0u) << g_lines[0];
  EXPECT_FALSE(Take(list, "A"));
  EXPECT_TRUE(Take(list, "B"));
  // Taking a record frees its bytes: D fits beside C without a drop.
  list.Add(Reply("D", 4000));
  EXPECT_EQ(g_lines.size(), 1u);
  EXPECT_TRUE(Take(list, "C"));
  EXPECT_TRUE(Take(list, "D"));
}

TEST_F(ReplyQueueBound, ARecordLargerThanTheBoundStaysAndPushesOutEverythingOlder) {
  THXMessageList list(10000);
  list.Add(Reply("A", 3000));
  list.Add(Reply("B", 3000));
  auto icon = std::make_unique<THXMessageRec>();
  icon->objectname = "PAGING";
  icon->methodname = "GETEMERGENCYALERTICON";
  icon->memstr = std::string(20000, 'i');
  list.Add(std::move(icon));
  ASSERT_EQ(g_lines.size(), 1u) << "one line for one overflow, however many records it drops";
  EXPECT_EQ(g_lines[0].rfind("Reply queue full: dropped 2 unclaimed replies (", 0), 0u) << g_lines[0];
  const auto taken = Take(list, "GETEMERGENCYALERTICON");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->memstr->size(), 20000u);
  EXPECT_FALSE(Take(list, "A"));
  EXPECT_FALSE(Take(list, "B"));
}

TEST_F(ReplyQueueBound, CountsTheMemoryARecordHoldsNotOnlyItsText) {
  THXMessageList list(10000);
  const auto roomy = [](const std::string& command) {
    auto rec = Reply(command, 10);
    rec->xmlstring.reserve(6000);  // a decoded text can hold room beyond its length
    return rec;
  };
  list.Add(roomy("A"));
  EXPECT_GE(list.StoredBytes(), 6000u);
  list.Add(roomy("B"));  // 2 x 6000 held: A goes
  EXPECT_LE(list.StoredBytes(), 10000u);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_FALSE(Take(list, "A"));
  EXPECT_TRUE(Take(list, "B"));
  EXPECT_EQ(list.StoredBytes(), 0u);
}

class ReplyQueueWait : public ::testing::Test {
 protected:
  void TearDown() override { ClearProgramEnd(); }
  THXMessageList list;
};

// Three times the bound below: a wait that returns within the bound did so because something woke it,
// and one that is never woken still ends, so a failing run reports rather than hangs.
constexpr auto kFarDeadline = std::chrono::seconds(60);

std::future<std::unique_ptr<THXMessageRec>> WaitFor(THXMessageList& list, const std::string& command) {
  const auto deadline = std::chrono::steady_clock::now() + kFarDeadline;
  return std::async(std::launch::async, [&list, command, deadline] {
    return list.WaitTake([command](const THXMessageRec& r) { return r.methodname == command; }, deadline);
  });
}

TEST_F(ReplyQueueWait, ARecordFiledWakesTheWaitThatMatchesIt) {
  auto waiting = WaitFor(list, "LISTZONES");
  // Records the wait does not match leave it waiting.
  list.Add(Reply("listzones", 10));
  list.Add(Reply("GETEMERGENCYALERTLIST", 10));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  list.Add(Reply("LISTZONES", 10));
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto rec = waiting.get();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->methodname, "LISTZONES");
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(ReplyQueueWait, TheProgramsEndWakesTheWaitWithNothing) {
  auto waiting = WaitFor(list, "LISTZONES");
  RequestProgramEnd();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  // Once ended, a wait returns at once even with its reply queued.
  list.Add(Reply("LISTZONES", 10));
  EXPECT_FALSE(list.WaitTake([](const THXMessageRec&) { return true; },
                             std::chrono::steady_clock::now() + kFarDeadline));
  EXPECT_EQ(list.Count(), 1u);
}

// The end must reach a wait that is already asleep, and one that has looked at the latch but is not
// asleep yet. Each wait below is known to stand at its moment when the end comes, and sleeps until the
// far deadline unless the end wakes it. (The wait looks at the record that is there but not its own
// first: its match runs under the queue's lock, after the look at the latch and before the sleep.)
TEST_F(ReplyQueueWait, TheProgramsEndWakesAWaitAsleepAndAWaitAboutToSleep) {
  enum class Moment { Asleep, AboutToSleep };
  for (const Moment moment : {Moment::Asleep, Moment::AboutToSleep}) {
    const char* what = moment == Moment::Asleep ? "asleep" : "about to sleep";
    ClearProgramEnd();
    list.Add(Reply("OTHER", 10));
    std::atomic<bool> looked{false};
    std::atomic<bool> ender_started{false};
    std::atomic<bool> end_requested{false};
    std::thread ender;
    const auto request_end = [&] {
      ender_started = true;
      RequestProgramEnd();
      end_requested = true;
    };
    const auto deadline = std::chrono::steady_clock::now() + kFarDeadline;
    auto waiting = std::async(std::launch::async, [&] {
      return list.WaitTake(
          [&](const THXMessageRec&) {
            if (!looked.exchange(true) && moment == Moment::AboutToSleep) {
              ender = std::thread(request_end);
              hxtest::Eventually([&] { return ender_started.load(); }, std::chrono::seconds(20));
              // The end may not get past this wait's hold of the lock. Given a second to do so, one that
              // does (no lock taken) has stored the latch and woken nobody before the wait sleeps.
              hxtest::Eventually([&] { return end_requested.load(); }, std::chrono::seconds(1));
            }
            return false;
          },
          deadline);
    });
    if (moment == Moment::Asleep) {
      ASSERT_TRUE(hxtest::Eventually([&] { return looked.load(); }, std::chrono::seconds(20))) << what;
      // The wait holds the lock from its look until it sleeps: once the lock is free, it sleeps.
      { const std::lock_guard<std::mutex> lock(SessionMutex()); }
      request_end();
    }
    const bool woken = waiting.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(woken) << what << ": the end did not wake the wait";
    EXPECT_FALSE(waiting.get()) << what;
    if (ender.joinable()) ender.join();
    EXPECT_TRUE(Take(list, "OTHER")) << what;
  }
}

TEST_F(ReplyQueueWait, ADeadlinePassedGivesNothingAndAQueuedMatchIsTakenAtOnce) {
  list.Add(Reply("LISTZONES", 10));
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(list.WaitTake([](const THXMessageRec& r) { return r.methodname == "OTHER"; }, past));
  EXPECT_TRUE(list.WaitTake([](const THXMessageRec& r) { return r.methodname == "LISTZONES"; }, past));
}

// A connection that closes drops what nobody waits for, and leaves what a wait in progress would take,
// from before its request was written until the wait ends.
TEST_F(ReplyQueueWait, AClosedConnectionLeavesWhatAWaitInProgressWouldTake) {
  const auto repliesTo = [](const std::string& command) {
    return [command](const THXMessageRec& r) { return r.methodname == command; };
  };
  list.Add(Reply("LISTZONES", 10));
  list.Add(Reply("OTHER", 10));
  list.Add(Reply("GETEMERGENCYALERTLIST", 10));
  list.Add(Reply("LISTZONES", 10));
  {
    TReplyClaim zones(list, repliesTo("LISTZONES"));
    TReplyClaim alerts(list, repliesTo("GETEMERGENCYALERTLIST"));
    // A request about to go out drops the late replies of its kind, never another wait's.
    EXPECT_EQ(list.DropUnclaimed(repliesTo("LISTZONES")), 0u) << "a reply another wait would take";
    EXPECT_EQ(list.DropUnclaimed(), 1u) << "only the reply nobody waits for";
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(zones.WaitTake(past));
    EXPECT_TRUE(zones.WaitTake(past));
  }
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.DropUnclaimed(), 1u) << "its wait is over";
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace hx
