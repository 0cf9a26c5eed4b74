// The log file definition (folder rules, date-time names) and the log threads' message queue
// (order, refusal, hand-over of ownership).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log/file_def.h"
#include "log/message_queue.h"

namespace {

TEST(FileDef, FolderAndNameRules) {
  hx::THLFileDef def;
  EXPECT_EQ(def.ext(), ".log");
  EXPECT_EQ(def.path() + def.ddname(), hx::ReadExePath());  // this test program, without extension
  // A path without a trailing slash gets one, a path that already ends in one is kept as is, and
  // an empty path leaves the previous path in place.
  def.setPath("/var/x/logs");
  EXPECT_EQ(def.path(), "/var/x/logs/");
  def.setPath("/var/y/");
  EXPECT_EQ(def.path(), "/var/y/");
  def.setPath("");
  EXPECT_EQ(def.path(), "/var/y/");
  // The name has two-digit fields with dots between hours, minutes and seconds, so 9, 5, 3 becomes
  // 09.05.03; the extension appears in fileName but not in ddname.
  def.BuildSafeFileName(hx::TLocalDateTime{2024, 3, 5, 9, 5, 3});
  EXPECT_EQ(def.fileName(), "/var/y/2024-03-05 09.05.03.log");
  def.BuildSafeFileName(hx::TLocalDateTime{2031, 12, 31, 23, 59, 58});
  EXPECT_EQ(def.ddname(), "2031-12-31 23.59.58");
}

// Only names of the log's own form are counted and deleted by the pruning.
TEST(FileDef, OwnLogFileNames) {
  // Variant 1 is the bare name; later variants append an underscore and the number.
  EXPECT_EQ(hx::NameVariant("2024-03-05 09.05.03", 1), "2024-03-05 09.05.03");
  EXPECT_EQ(hx::NameVariant("2024-03-05 09.05.03", 2), "2024-03-05 09.05.03_2");
  const struct {
    const char* name;
    bool own;
  } cases[] = {
      {"2024-03-05 09.05.03.log", true},     {"2024-03-05 09.05.03_2.log", true},
      {"2024-03-05 09.05.03_99.log", true},  {"2024-03-05 09.05.03_1.log", false},
      {"2024-03-05 09.05.03_100.log", false}, {"2024-03-05 09.05.03_02.log", false},
      {"2024-03-05 09.05.03_.log", false},   {"2024-03-05 09.05.03_x.log", false},
      {"2024-03-05 09.05.03.LOG", false},    {"2024-03-05 09.05.03.log.bak", false},
      {"2024-03-05 09.05.03 copy.log", false}, {"2024-03-05 09.05.3.log", false},
      {"2024-03-05_09.05.03.log", false},    {"00 README operator notes.log", false},
      {".log", false},                       {"", false},
  };
  // Own names carry suffixes 2 to 99 with no leading zero; _1, _100, _02, an empty or non-digit
  // suffix, another extension case, extra text or a malformed date-time are refused.
  for (const auto& c : cases) EXPECT_EQ(hx::IsOwnLogFileName(c.name, ".log"), c.own) << c.name;
}

// A parse message that owns its text; the stored text gains CR LF, as the test checks.
hx::THLMessage Text(const std::string& s) {
  hx::THLMessage m;
  m.msg = hx::HLM_PARSE;
  m.text = std::make_unique<hx::THLStringMsg>(s);
  return m;
}

TEST(MessageQueue, KeepsOrderAndLeavesRefusedMessagesWithTheSender) {
  // The bound is in bytes, measured on one queued one-letter text, so "a", "b" and "c" fill it
  // exactly.
  hx::THLMessageQueue queue(3 * hx::QueuedBytes(Text("a")));  // room for three such texts
  hx::THLMessage early = Text("early");
  // A refused Post leaves the moved-from message intact with the caller, so its text is still
  // readable.
  EXPECT_FALSE(queue.Post(std::move(early)));  // not open yet
  ASSERT_TRUE(early.text);
  EXPECT_EQ(early.text->FHlMsg, "early\r\n");

  queue.Open();
  for (const char* s : {"a", "b", "c"}) EXPECT_TRUE(queue.Post(Text(s)));
  hx::THLMessage full = Text("d");
  EXPECT_FALSE(queue.Post(std::move(full)));  // at capacity
  EXPECT_TRUE(full.text);

  // After the quit message, ordinary posts are refused even though Take has not yet freed room.
  queue.PostQuit();  // goes in whatever the capacity
  hx::THLMessage late = Text("late");
  EXPECT_FALSE(queue.Post(std::move(late)));
  EXPECT_TRUE(late.text);

  std::string order;
  while (auto m = queue.Take()) order += m->msg == hx::WM_QUIT ? std::string("Q") : m->text->FHlMsg.substr(0, 1);
  EXPECT_EQ(order, "abcQ");

  // Once closed, the queue keeps refusing and again hands the message back untouched.
  queue.Close();
  hx::THLMessage closed = Text("x");
  EXPECT_FALSE(queue.Post(std::move(closed)));
  EXPECT_TRUE(closed.text);
}

}  // namespace
