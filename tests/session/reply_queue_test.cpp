// The reply queue's byte bound: the oldest unclaimed records go first, one log line per overflow,
// and the record just filed is never the one dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/reply_queue.h"
#include "session/session_log.h"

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

}  // namespace
}  // namespace hx
