// The log under floods of long texts, with real threads and files: what waits stays within the byte
// bounds, texts beyond them leave one marker line per run, and the end writes a small backlog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/hx_log.h"
#include "log/log_messages.h"
#include "log/log_parser.h"
#include "log/log_writer.h"
#include "support/eventually.h"
#include "support/fixed_sources.h"
#include "support/log_lines.h"
#include "support/parser_gate.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

using hxtest::SplitCrLf;

// The one file in `folder`.
std::string OnlyFile(const fs::path& folder) {
  const std::vector<fs::path> files{fs::directory_iterator(folder), fs::directory_iterator()};
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? std::string() : hxtest::ReadFileBytes(files.front());
}

// The count of a "#HLDropped(n)" line; 0 for any other line.
std::size_t DroppedCount(const std::string& line) {
  unsigned long n = 0;
  char close = 0;
  return std::sscanf(line.c_str(), "#HLDropped(%lu%c", &n, &close) == 2 && close == ')' ? n : 0;
}

// Lines shortened to their first 24 characters, one per row: readable when a comparison fails.
std::string Outline(const Lines& lines) {
  std::string s;
  for (const std::string& line : lines) s += line.substr(0, 24) + "\n";
  return s;
}

using hxtest::Gate;

hx::TLogSources GatedSources(Gate& gate) { return hxtest::GatedSources(gate, hxtest::FixedLogSources()); }

// One file for the whole run: the size check never runs on its own.
void Configure(hx::THxLog& log, const hxtest::TempDir& folder) {
  log.hlWriter().EditFileDef([&](hx::THLFileDef& def) {
    def.UseFileSizeLimit = true;
    def.LogFileMaxSize = 250000;
    def.setDdname("run");
    def.setPath(folder.str());
  });
}

// Starts the log and lets its parser take its first text, on which it then stays held at the gate:
// what is added next waits in the parser's queue. False when the parser never took it.
bool StartHeld(hx::THxLog& log) {
  log.StartLogging();
  log.Add("{App_name} first");
  return hxtest::Eventually([&] { return log.hlParser().Queue().Size() == 0; }, 30s);
}

// A text of 60,000 characters that says which it is.
std::string Long(int i) {
  std::string text = "long " + std::to_string(1000 + i) + " ";
  text.resize(60000, 'x');
  return text;
}

std::size_t BytesWaiting(const std::string& text) {
  hx::THLMessage m;
  m.msg = hx::HLM_PARSE;
  m.text = std::make_unique<hx::THLStringMsg>(text);
  return hx::QueuedBytes(m);
}

// The parser is held on its first text while long ones are added: as many as the bound holds wait,
// in order; those beyond it become one marker line with their number, ahead of the next text that
// found room again.
class LongTextFlood : public ::testing::TestWithParam<int> {};

TEST_P(LongTextFlood, TheBoundHoldsAndOneMarkerCountsTheRest) {
  const int extra = GetParam();
  const std::size_t one = BytesWaiting(Long(0));
  const int fit = static_cast<int>(hx::kParserQueueBytes / one);
  ASSERT_GE(hx::kParserQueueBytes - static_cast<std::size_t>(fit) * one, BytesWaiting("last"))
      << "the test wants room for its last text";
  hxtest::TempDir dir;
  Gate gate;
  {
    hx::THxLog log(GatedSources(gate), std::chrono::hours(1));
    Configure(log, dir);
    ASSERT_TRUE(StartHeld(log));
    for (int i = 0; i < fit + extra; ++i) log.Add(Long(i));
    log.Add("last");
    EXPECT_LE(log.hlParser().Queue().PeakBytes(), hx::kParserQueueBytes);
    gate.Open();
    ASSERT_TRUE(hxtest::Eventually(
        [&] { return OnlyFile(dir.path()).find("\r\nlast\r\n") != std::string::npos; }, 30s));
    EXPECT_LE(log.hlWriter().Queue().PeakBytes(), hx::kWriterQueueBytes);
  }
  Lines expected = {"halvorix-paging first"};
  for (int i = 0; i < fit; ++i) expected.push_back(Long(i));
  if (extra > 0) expected.push_back("#HLDropped(" + std::to_string(extra) + ")");
  expected.push_back("last");
  const Lines lines = SplitCrLf(OnlyFile(dir.path()));
  EXPECT_EQ(Outline(lines), Outline(expected));
  EXPECT_TRUE(lines == expected);
}

INSTANTIATE_TEST_SUITE_P(Log, LongTextFlood, ::testing::Values(0, 1, 40),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "BeyondTheBound";
                         });

// Four threads log long zone names (66 KB, like a hostile server's) as fast as they can, and the
// log ends right after. Every text is either in the file, in its thread's order, or counted by a
// marker; markers never follow one another; and the file stays near the bounds, not the flood.
TEST(Log, FloodFromManyThreadsKeepsOrderAndCountsEveryDrop) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 150;  // 40 MB of texts in all
  hxtest::TempDir dir;
  {
    hx::THxLog log(hxtest::FixedLogSources(), std::chrono::hours(1));
    Configure(log, dir);
    log.StartLogging();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kPerThread; ++i) {
          std::string name = std::string("t").append(std::to_string(t)) + " " + std::to_string(i) + " Zone/";
          name.resize(66000, 'z');
          log.Add(name);
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(log.hlParser().Queue().PeakBytes(), hx::kParserQueueBytes);
    EXPECT_LE(log.hlWriter().Queue().PeakBytes(), hx::kWriterQueueBytes);
  }
  const std::string bytes = OnlyFile(dir.path());
  const Lines lines = SplitCrLf(bytes);
  std::vector<int> next(kThreads, 0);
  std::size_t written = 0;
  std::size_t dropped = 0;
  bool afterMarker = false;
  for (const std::string& line : lines) {
    if (const std::size_t n = DroppedCount(line)) {
      EXPECT_FALSE(afterMarker) << "two markers in a row";
      dropped += n;
      afterMarker = true;
    } else if (line != hx::kTruncatedMarker) {  // each 66 KB name is cut at 64 KiB
      const int t = line[1] - '0';
      ASSERT_TRUE(t >= 0 && t < kThreads) << line.substr(0, 24);
      const int i = std::stoi(line.substr(3));
      EXPECT_GT(i, next[t] - 1) << "out of order";
      next[t] = i + 1;
      ++written;
      afterMarker = false;
    }
  }
  EXPECT_EQ(written + dropped, static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(bytes.size(), 4 * (hx::kParserQueueBytes + hx::kWriterQueueBytes));
}

// Short texts of fill tags, 61,440 characters each once parsed: within the queue's bound by thousands,
// far beyond it once parsed. The log ends with them all queued; it writes at most about the end's bound of
// them and one marker that counts the rest, instead of a hundred megabytes into one file.
TEST(Log, EndWritesABoundedBacklogWhateverTheTextsExpandTo) {
  constexpr int kTexts = 2000;
  std::string fills;
  std::string filled;
  for (int i = 0; i < 15; ++i) {
    fills += "a{*4096.}";
    filled += "a" + std::string(4095, '.');
  }
  hxtest::TempDir dir;
  Gate gate;
  {
    hx::THxLog log(GatedSources(gate), std::chrono::hours(1));
    Configure(log, dir);
    ASSERT_TRUE(StartHeld(log));
    for (int i = 0; i < kTexts; ++i) log.Add(fills);
    ASSERT_EQ(log.hlParser().Queue().Size(), static_cast<std::size_t>(kTexts));  // every one was taken in
    gate.Open();
  }
  const std::string bytes = OnlyFile(dir.path());
  EXPECT_LE(bytes.size(), hx::kEndBacklogBytes + hx::kWriterQueueBytes);
  const Lines lines = SplitCrLf(bytes);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "halvorix-paging first");
  const std::size_t dropped = DroppedCount(lines.back());
  EXPECT_GT(dropped, 0u) << lines.back().substr(0, 24);
  EXPECT_EQ(lines.size() - 2 + dropped, static_cast<std::size_t>(kTexts));
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) ASSERT_TRUE(lines[i] == filled) << lines[i].substr(0, 24);
}

}  // namespace
