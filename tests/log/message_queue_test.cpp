// The log threads' message queue under its byte bound: what it refuses, how a run of refused texts
// is counted for one marker, and the poster that waits for room instead of dropping.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "log/log_messages.h"
#include "log/message_queue.h"

namespace {

using namespace std::chrono_literals;

hx::THLMessage Text(const std::string& s) {
  hx::THLMessage m;
  m.msg = hx::HLM_PARSE;
  m.kind = hx::kParseTextWithTags;
  m.text = std::make_unique<hx::THLStringMsg>(s);
  return m;
}

// A taken message as the tests write it: the count it carries in brackets, then its first letter, or
// Q for the quit message.
std::string Show(const hx::THLMessage& m) {
  std::string s = m.droppedBefore > 0 ? std::string("[").append(std::to_string(m.droppedBefore)) + "]" : "";
  return s + (m.msg == hx::WM_QUIT ? std::string("Q") : m.text->FHlMsg.substr(0, 1));
}

// The queue has room for three one-letter texts. The script posts a letter, takes one message ("-")
// or posts the quit message ("Q"); whatever is left is taken at the end.
struct DropCase {
  const char* name;
  const char* script;
  const char* taken;
};

class QueueDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(QueueDrops, RefusesBeyondTheBoundAndCountsEachRunOnce) {
  const std::size_t bound = 3 * hx::QueuedBytes(Text("a"));
  hx::THLMessageQueue queue(bound);
  queue.Open();
  std::string taken;
  bool quit = false;
  for (const char c : std::string(GetParam().script)) {
    if (c == '-') {
      auto m = queue.Take();
      ASSERT_TRUE(m);
      taken += Show(*m);
    } else if (c == 'Q') {
      queue.PostQuit();
      quit = true;
    } else {
      queue.Post(Text(std::string(1, c)));
    }
    if (!quit) {
      EXPECT_LE(queue.Bytes(), bound);  // the quit message goes in whatever the bound
    }
  }
  while (auto m = queue.Take()) taken += Show(*m);
  EXPECT_EQ(taken, GetParam().taken);
  EXPECT_LE(queue.PeakBytes(), bound);
  EXPECT_EQ(queue.Bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    MessageQueue, QueueDrops,
    ::testing::Values(DropCase{"AllWithinTheBound", "abc", "abc"},
                      DropCase{"RoomFreedByTakes", "abc---def", "abcdef"},
                      DropCase{"OneRunOneCount", "abcdefg-h", "abc[4]h"},
                      DropCase{"TwoRunsTwoCounts", "abcd-ef-g", "abc[1]e[1]g"},
                      DropCase{"DropsJustBeforeTheQuitGoWithIt", "abcdeQ", "abc[2]Q"},
                      DropCase{"NothingCountedAfterTheQuit", "abQcd", "abQ"}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(MessageQueue, ARefusedMessageAddsTheDropsItCarries) {
  hx::THLMessageQueue queue(hx::QueuedBytes(Text("a")));
  queue.Open();
  ASSERT_TRUE(queue.Post(Text("a")));
  hx::THLMessage lines;  // a line list that already stands for five dropped texts
  lines.msg = hx::HLM_LINES;
  lines.lines = std::make_unique<hx::THLLineList>(hx::THLLineList{"b"});
  lines.droppedBefore = 5;
  EXPECT_FALSE(queue.Post(std::move(lines)));
  hx::THLMessage countOnly;  // no text of its own: only its count is added
  countOnly.msg = hx::HLM_LINES;
  countOnly.droppedBefore = 2;
  EXPECT_FALSE(queue.Post(std::move(countOnly)));
  ASSERT_TRUE(queue.Take());
  ASSERT_TRUE(queue.Post(Text("c")));
  auto c = queue.Take();
  ASSERT_TRUE(c);
  EXPECT_EQ(Show(*c), "[8]c");
}

TEST(MessageQueue, AMessageBeyondTheWholeBoundPassesAnEmptyQueue) {
  hx::THLMessageQueue queue(100);
  queue.Open();
  EXPECT_TRUE(queue.Post(Text(std::string(hx::kMaxMessageBytes, 'x'))));
  EXPECT_FALSE(queue.Post(Text("y")));
  ASSERT_TRUE(queue.Take());
  EXPECT_TRUE(queue.Post(Text("z")));
  EXPECT_EQ(Show(*queue.Take()), "[1]z");
}

// A poster on another thread hands over more than the queue holds: it waits for room, so nothing is
// dropped and the order is kept, and the queue never holds more than its bound.
TEST(MessageQueue, PostWaitingWaitsForRoomInsteadOfDropping) {
  constexpr int kTexts = 200;
  const std::size_t bound = 2 * hx::QueuedBytes(Text("0"));
  hx::THLMessageQueue queue(bound);
  queue.Open();
  auto poster = std::async(std::launch::async, [&queue] {
    int posted = 0;
    for (int i = 0; i < kTexts; ++i) posted += queue.PostWaiting(Text(std::to_string(i % 10))) ? 1 : 0;
    return posted;
  });
  std::string taken;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (taken.size() < kTexts && std::chrono::steady_clock::now() < deadline) {
    if (auto m = queue.WaitTake(std::chrono::steady_clock::now())) taken += Show(*m);
  }
  ASSERT_EQ(poster.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(poster.get(), kTexts);
  std::string expected;
  for (int i = 0; i < kTexts; ++i) expected += std::to_string(i % 10);
  EXPECT_EQ(taken, expected);
  EXPECT_LE(queue.PeakBytes(), bound);
}

// The owner ends while a poster waits for room: the poster is let go and keeps its message.
TEST(MessageQueue, PostWaitingIsRefusedWhenTheOwnerEnds) {
  hx::THLMessageQueue queue(hx::QueuedBytes(Text("a")));
  queue.Open();
  ASSERT_TRUE(queue.Post(Text("a")));
  auto poster = std::async(std::launch::async, [&queue] {
    hx::THLMessage b = Text("b");
    const bool posted = queue.PostWaiting(std::move(b));
    return !posted && b.text != nullptr;
  });
  std::this_thread::sleep_for(50ms);  // most likely waiting by now; refused either way
  queue.Close();
  ASSERT_EQ(poster.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(poster.get());
}

}  // namespace
