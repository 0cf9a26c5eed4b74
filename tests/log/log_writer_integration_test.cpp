// The log writing real files in a temporary folder: content and order of a run's first file,
// concurrent adds, the ending, new files at the size limit, pruning, and the failure cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/hx_log.h"
#include "log/log_pruning.h"
#include "log/program_log.h"
#include "log/report_blocks.h"
#include "session/settings.h"
#include "support/fixed_sources.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

using hxtest::SplitCrLf;

// Names of the files in `folder`, sorted.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The contents of every file in `folder`, in name order.
std::string AllText(const fs::path& folder) {
  std::string text;
  for (const std::string& name : FileNames(folder)) text += hxtest::ReadFileBytes(folder / name);
  return text;
}

// "yyyy-mm-dd hh.mm.ss.log"
bool IsDateTimeLogName(const std::string& name) {
  const std::string shape = "dddd-dd-dd dd.dd.dd.log";
  if (name.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i]) return false;
  }
  return true;
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The definition InitLogging gives, in `folder`, with a size limit of the test's choosing.
void Configure(hx::THxLog& log, const hxtest::TempDir& folder, int32_t maxSize = 250000) {
  log.hlWriter().EditFileDef([&](hx::THLFileDef& def) {
    def.UseSafeFilenames = true;
    def.UseFileSizeLimit = true;
    def.SafegdgMax = 5;
    def.LogFileMaxSize = maxSize;
    def.BuildSafeFileName();
    def.setPath(folder.str());
  });
}

class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    hx::SetDefaultSettings();
    hx::AppDir = dir_.str();
  }
  void TearDown() override { hx::SetDefaultSettings(); }
  hxtest::TempDir dir_;
};

TEST_F(LogFiles, FirstFileHoldsStartLineBlocksBannerThenEvents) {
  hx::ServerAddress = "paging.example";
  hx::ServerPort = 17000;
  hx::ServerUDPPort = 17001;
  hx::SelectedZoneNames = "Hall,Caf\xC3\xA9";
  {
    hx::THxLog log(hxtest::FixedLogSources());
    hx::InitLogging(log);
    hx::WriteLog(log, "Program started");
    hx::LogSystemInfo(log);
    hx::LogSettingsBanner(log);
    hx::WriteLog(log, "Event one");
    hx::WriteLog(log, "Event two");
  }
  const std::vector<std::string> names = FileNames(dir_.path() / "logs");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(IsDateTimeLogName(names[0])) << names[0];

  Lines expected = {"2024-03-05 14:07:09 Program started"};
  for (const Lines& block : {hx::OsVersionLines(hxtest::FixedOs()), hx::CpuInfoLines(hxtest::FixedCpu()),
                             hx::MemoryStatusLines(hxtest::FixedMemory(), 1000, 4000)}) {
    expected.insert(expected.end(), block.begin(), block.end());
  }
  expected.insert(expected.end(), {"Halvorix Paging Station Version: Version 1.2", "Halvorix Server: paging.example",
                                   "Halvorix Port: 17000", "Halvorix UDP Port: 17001",
                                   "Zone List: Hall,Caf\xE9",  // the file is in the ANSI code page
                                   "2024-03-05 14:07:09 Event one", "2024-03-05 14:07:09 Event two"});
  EXPECT_EQ(SplitCrLf(hxtest::ReadFileBytes(dir_.path() / "logs" / names[0])), expected);
}

// Several threads add at once, and the log is destroyed right after the burst: nothing is lost, each
// thread's texts keep their order, and the backlog does not cost 50 ms a text at the end.
TEST_F(LogFiles, ConcurrentBurstIsWrittenWholeAtDestruction) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  const auto start = std::chrono::steady_clock::now();
  {
    hx::THxLog log;
    Configure(log, dir_);
    log.StartLogging();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kPerThread; ++i) log.Add(std::string("t").append(std::to_string(t)) + " " + std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
  }
  // Paced at 50 ms a text, this backlog would take over three minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

  const std::vector<std::string> names = FileNames(dir_.path());
  ASSERT_EQ(names.size(), 1u);
  const Lines lines = SplitCrLf(hxtest::ReadFileBytes(dir_.path() / names[0]));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    const int t = line[1] - '0';
    ASSERT_EQ(line, "t" + std::to_string(t) + " " + std::to_string(next[t])) << "out of order";
    ++next[t];
  }
}

TEST_F(LogFiles, NewFileAtTheSizeLimitLosesNoLine) {
  constexpr int32_t kLimit = 300;
  int added = 0;
  {
    hx::THxLog log(hx::DefaultLogSources(), 100ms);
    Configure(log, dir_, kLimit);
    log.StartLogging();
    const bool rotated = WaitUntil([&] {
      log.Add("line " + std::to_string(added++) + " of the size test");
      return FileNames(dir_.path()).size() >= 2;
    });
    ASSERT_TRUE(rotated);
  }
  const std::vector<std::string> names = FileNames(dir_.path());
  ASSERT_GE(names.size(), 2u);
  Lines all;
  for (const std::string& name : names) {
    const std::string bytes = hxtest::ReadFileBytes(dir_.path() / name);
    if (name != names.back()) {
      EXPECT_GE(bytes.size(), static_cast<std::size_t>(kLimit)) << name;
    }
    const Lines lines = SplitCrLf(bytes);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(added));
  for (int i = 0; i < added; ++i) EXPECT_EQ(all[i], "line " + std::to_string(i) + " of the size test");
}

// The size check at the limit's boundary: a file one byte short of it keeps being written; a file
// exactly at it is followed by a new one. A text added after the check shows where the writer went:
// queues are first-in first-out, so a new-file request posted by the check is handled before it.
TEST_F(LogFiles, NewFileExactlyAtTheSizeLimitNotOneByteBelow) {
  constexpr int32_t kLimit = 100;
  for (const int32_t size : {kLimit - 1, kLimit}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    hxtest::TempDir folder;
    // The check runs only when the test calls it; new files are named by the fixed (earlier) clock.
    hx::THxLog log(hxtest::FixedLogSources(), std::chrono::hours(1));
    Configure(log, folder, kLimit);
    log.StartLogging();
    const fs::path first = log.hlWriter().FileDef().fileName();
    log.Add(std::string(static_cast<std::size_t>(size) - 2, 'a'));  // with its CR LF: `size` bytes
    ASSERT_TRUE(WaitUntil([&] { return fs::file_size(first) == static_cast<std::uintmax_t>(size); }));
    log.OnLogFileTimer();
    log.Add("after the check");
    ASSERT_TRUE(WaitUntil([&] { return AllText(folder.path()).find("after the check") != std::string::npos; }));
    const std::vector<std::string> names = FileNames(folder.path());
    if (size < kLimit) {
      EXPECT_EQ(names, std::vector<std::string>{first.filename().string()});
      EXPECT_EQ(hxtest::ReadFileBytes(first), std::string(static_cast<std::size_t>(size) - 2, 'a') +
                                                  "\r\nafter the check\r\n");
    } else {
      EXPECT_EQ(names.size(), 2u);
      EXPECT_EQ(hxtest::ReadFileBytes(first).size(), static_cast<std::size_t>(size));
      EXPECT_EQ(hxtest::ReadFileBytes(log.hlWriter().FileDef().fileName()), "after the check\r\n");
    }
  }
}

// Each log thread takes at most one message per 50 ms while there is work, so N texts take at least
// (N - 1) x 50 ms from the first Add until the last is in the file. A lower bound: a busy machine only
// makes it longer.
TEST_F(LogFiles, TextsAreWrittenAtMostTwentyASecond) {
  constexpr int kTexts = 11;
  hx::THxLog log(hxtest::FixedLogSources(), std::chrono::hours(1));
  Configure(log, dir_);
  log.StartLogging();
  const fs::path file = log.hlWriter().FileDef().fileName();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTexts; ++i) log.Add("text " + std::to_string(i));
  ASSERT_TRUE(WaitUntil([&] { return hxtest::ReadFileBytes(file).find("text 10") != std::string::npos; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, (kTexts - 1) * 50ms);
  Lines expected;
  for (int i = 0; i < kTexts; ++i) expected.push_back("text " + std::to_string(i));
  EXPECT_EQ(SplitCrLf(hxtest::ReadFileBytes(file)), expected);
}

// A zone name of 180 KB made of fills would expand a thousandfold; the log writes at most the bound
// of one message, then its marker, and goes on with the next text at once.
TEST_F(LogFiles, HostileTextCostsTheLogNoMoreThanTheBound) {
  std::string zones = "Zone List: ";
  for (int i = 0; i < 20000; ++i) zones += "a{*4096.}";
  hx::THxLog log(hxtest::FixedLogSources(), std::chrono::hours(1));
  Configure(log, dir_);
  log.StartLogging();
  const fs::path file = log.hlWriter().FileDef().fileName();
  log.Add(zones);
  log.Add("next");
  ASSERT_TRUE(WaitUntil([&] { return hxtest::ReadFileBytes(file).find("\r\nnext\r\n") != std::string::npos; }));
  const Lines lines = SplitCrLf(hxtest::ReadFileBytes(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_LE(lines[0].size(), hx::kMaxMessageBytes);
  EXPECT_EQ(lines[0].substr(0, 20), "Zone List: a........");
  EXPECT_EQ(lines[1], hx::kTruncatedMarker);
  EXPECT_EQ(lines[2], "next");
}

// The writer starts a new file while pruning reads the folder, and a clock set back makes the new
// name sort first: pruning must take the new file for the current one, not for the oldest log.
TEST_F(LogFiles, PruningSparesTheFileTheWriterStartedWhileTheFolderWasRead) {
  for (int day = 1; day <= 5; ++day) {
    hxtest::WriteFileBytes(dir_.path() / ("2025-06-0" + std::to_string(day) + " 00.00.00.log"), "old\r\n");
  }
  hx::TLogSources sources = hxtest::FixedLogSources();
  sources.now = [] { return hx::TLocalDateTime{2020, 1, 1, 0, 0, 0}; };  // before every name above
  hx::THxLog log(sources, std::chrono::hours(1));
  Configure(log, dir_, 0);  // every new-file request is obeyed
  log.StartLogging();
  const std::string started = fs::path(log.hlWriter().FileDef().fileName()).filename().string();

  hx::PruneLogFiles(log.hlWriter(), [&](const std::string& folder, const std::string& ext) {
    hx::THLMessage rollover;
    rollover.msg = hx::HLM_ROLLOVER;
    EXPECT_TRUE(log.hlWriter().Queue().Post(std::move(rollover)));
    EXPECT_TRUE(WaitUntil([&] { return log.hlWriter().FileDef().ddname() == "2020-01-01 00.00.00"; }));
    return hx::ListLogFiles(folder, ext);
  });
  // Seven logs: the two oldest that are not current go; the new current file stays and is written.
  EXPECT_EQ(FileNames(dir_.path()), (std::vector<std::string>{"2020-01-01 00.00.00.log", "2025-06-03 00.00.00.log",
                                                              "2025-06-04 00.00.00.log", "2025-06-05 00.00.00.log",
                                                              started}));
  log.Add("still in the current file");
  EXPECT_TRUE(WaitUntil([&] {
    return hxtest::ReadFileBytes(dir_.path() / "2020-01-01 00.00.00.log") == "still in the current file\r\n";
  }));
}

TEST_F(LogFiles, PruningKeepsFiveAndNeverTheCurrentFile) {
  // Older runs whose names sort after the current file's (a clock that was set back).
  for (int day = 1; day <= 6; ++day) {
    hxtest::WriteFileBytes(dir_.path() / ("2999-01-0" + std::to_string(day) + " 00.00.00.log"), "old\r\n");
  }
  hxtest::WriteFileBytes(dir_.path() / "notes.txt", "not a log");
  hx::THxLog log(hx::DefaultLogSources(), 100ms);
  Configure(log, dir_);
  log.StartLogging();
  const std::string current = fs::path(log.hlWriter().FileDef().fileName()).filename().string();
  const std::vector<std::string> kept = {current,
                                         "2999-01-03 00.00.00.log",
                                         "2999-01-04 00.00.00.log",
                                         "2999-01-05 00.00.00.log",
                                         "2999-01-06 00.00.00.log",
                                         "notes.txt"};
  EXPECT_TRUE(WaitUntil([&] { return FileNames(dir_.path()) == kept; })) << "left: " << FileNames(dir_.path()).size();
  log.OnLogFileTimer();  // and a further check deletes nothing more
  EXPECT_EQ(FileNames(dir_.path()), kept);
}

TEST_F(LogFiles, UnwritableLogFolderLeavesTheProgramRunningWithoutALog) {
  hxtest::WriteFileBytes(dir_.path() / "logs", "a file where the log folder should be");
  const auto start = std::chrono::steady_clock::now();
  {
    hx::THxLog log;
    hx::InitLogging(log);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // the start does not wait for the file
    hx::WriteLog(log, "nowhere to go");
    hx::LogSettingsBanner(log);
    log.OnLogFileTimer();
  }
  EXPECT_EQ(FileNames(dir_.path()), std::vector<std::string>{"logs"});
  EXPECT_EQ(hxtest::ReadFileBytes(dir_.path() / "logs"), "a file where the log folder should be");
}

TEST_F(LogFiles, NothingIsWrittenWhileLoggingIsOffOrNotStarted) {
  {
    // Logging disabled: start-up never starts the log; nothing reaches a file, no folder is made.
    hx::LoggingEnabled = false;
    hx::THxLog log;
    Configure(log, dir_);
    hx::WriteLog(log, "disabled");
    hx::LogSettingsBanner(log);
    log.Add("not started");
  }
  EXPECT_TRUE(FileNames(dir_.path()).empty());

  {
    hx::THxLog log(hxtest::FixedLogSources());
    Configure(log, dir_);
    log.Add("before the start");
    log.StartLogging();
    hx::WriteLog(log, "while disabled");
    hx::LoggingEnabled = true;
    hx::WriteLog(log, "enabled");
  }
  const std::vector<std::string> names = FileNames(dir_.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(SplitCrLf(hxtest::ReadFileBytes(dir_.path() / names[0])), Lines{"2024-03-05 14:07:09 enabled"});
}

// The program's own log object at exit: everything logged before is written while another thread
// keeps logging through the end, and the process ends normally.
TEST_F(LogFiles, GlobalLogWritesEverythingAtExitWhileOthersStillLog) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        hx::InitLogging();
        hx::WriteLog("Program started");
        hx::LogSystemInfo();
        hx::LogSettingsBanner();
        for (int i = 0; i < 200; ++i) hx::WriteLog("event " + std::to_string(i));
        std::thread([] {
          for (;;) hx::WriteLogMsg("late");
        }).detach();
        std::this_thread::sleep_for(50ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> names = FileNames(dir_.path() / "logs");
  ASSERT_EQ(names.size(), 1u);
  const Lines lines = SplitCrLf(hxtest::ReadFileBytes(dir_.path() / "logs" / names[0]));
  ASSERT_GE(lines.size(), 1u + 7 + 16 + 14 + 5 + 200);
  EXPECT_NE(lines[0].find(" Program started"), std::string::npos);
  EXPECT_EQ(lines[2], "===============================  OS version info  =================================");
  EXPECT_EQ(lines[1 + 7 + 16 + 14], "Halvorix Paging Station Version: Version 1.2");
  int next = 0;
  for (const std::string& line : lines) {
    if (line.size() > 20 && line.compare(20, std::string::npos, "event " + std::to_string(next)) == 0) ++next;
  }
  EXPECT_EQ(next, 200);
}

}  // namespace
