// The log's files when things around them go wrong, with real threads and files: restarts within one
// second, a clock set back (the one that names files, and the system's), other files in the log folder,
// the file or its folder deleted while the log runs, a full disk for a moment, and texts that wait for
// the parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "log/hx_log.h"
#include "log/program_log.h"
#include "session/settings.h"
#include "support/eventually.h"
#include "support/fixed_sources.h"
#include "support/log_lines.h"
#include "support/parser_gate.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

using hxtest::Eventually;
using hxtest::ReadFileBytes;
using hxtest::SplitCrLf;

Names FileNames(const fs::path& folder) {
  Names names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A local clock the test sets, read from any thread.
class TestClock {
 public:
  explicit TestClock(std::time_t start) : seconds_(start) {}
  void Set(std::time_t t) { seconds_.store(t); }
  void Advance(std::time_t by) { seconds_.fetch_add(by); }
  hx::TLocalDateTime Now() const {
    const std::time_t t = seconds_.load();
    std::tm tm{};
    gmtime_r(&t, &tm);
    return hx::TLocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

 private:
  std::atomic<std::time_t> seconds_;
};

constexpr std::time_t kMarch5th = 1709647629;  // 2024-03-05 14:07:09, the fixed sources' time

hx::TLogSources ClockSources(const TestClock& clock) {
  hx::TLogSources sources = hxtest::FixedLogSources();
  sources.now = [&clock] { return clock.Now(); };
  return sources;
}

// The program's settings in `folder`, the first file named by `now`; the size check runs only when
// the test calls it.
void Configure(hx::THxLog& log, const fs::path& folder, const hx::TLocalDateTime& now, int32_t maxSize = 250000) {
  log.hlWriter().EditFileDef([&](hx::THLFileDef& def) {
    def.UseSafeFilenames = true;
    def.UseFileSizeLimit = true;
    def.SafegdgMax = 5;
    def.LogFileMaxSize = maxSize;
    def.BuildSafeFileName(now);
    def.setPath(folder.string());
  });
}

std::string CurrentName(hx::THxLog& log) { return fs::path(log.hlWriter().FileDef().fileName()).filename().string(); }

// Adds `text` and waits until the current file ends with it.
bool AddAndWait(hx::THxLog& log, const std::string& text) {
  log.Add(text);
  return Eventually(
      [&] {
        const std::string bytes = ReadFileBytes(log.hlWriter().FileDef().fileName());
        const std::string tail = text + "\r\n";
        return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
      },
      10s);
}

// A run that ends within the second it started in, and the next run: both keep their lines.
TEST(LogFileFaults, RestartWithinTheSameSecondKeepsBothRuns) {
  hxtest::TempDir dir;
  for (const char* run : {"first run", "second run", "third run"}) {
    hx::THxLog log(hxtest::FixedLogSources(), 1h);
    Configure(log, dir.path(), hxtest::FixedLogSources().now());
    log.StartLogging();
    log.Add(run);
  }
  EXPECT_EQ(FileNames(dir.path()),
            (Names{"2024-03-05 14.07.09.log", "2024-03-05 14.07.09_2.log", "2024-03-05 14.07.09_3.log"}));
  EXPECT_EQ(ReadFileBytes(dir.path() / "2024-03-05 14.07.09.log"), "first run\r\n");
  EXPECT_EQ(ReadFileBytes(dir.path() / "2024-03-05 14.07.09_2.log"), "second run\r\n");
  EXPECT_EQ(ReadFileBytes(dir.path() / "2024-03-05 14.07.09_3.log"), "third run\r\n");
}

// A new file at the size limit whose name an older file already has (the clock was set back onto it).
TEST(LogFileFaults, NewFileOnATakenNameLeavesThatFileWhole) {
  hxtest::TempDir dir;
  hxtest::WriteFileBytes(dir.path() / "2024-03-05 14.07.09.log", "an earlier run\r\n");
  TestClock clock(kMarch5th + 3600);
  hx::THxLog log(ClockSources(clock), 1h);
  Configure(log, dir.path(), clock.Now(), 1);
  log.StartLogging();
  ASSERT_TRUE(AddAndWait(log, "before the clock went back"));
  clock.Set(kMarch5th);
  log.OnLogFileTimer();
  ASSERT_TRUE(Eventually([&] { return CurrentName(log) != "2024-03-05 15.07.09.log"; }));
  EXPECT_EQ(CurrentName(log), "2024-03-05 14.07.09_2.log");
  ASSERT_TRUE(AddAndWait(log, "after the clock went back"));
  EXPECT_EQ(ReadFileBytes(dir.path() / "2024-03-05 14.07.09.log"), "an earlier run\r\n");
  EXPECT_EQ(ReadFileBytes(dir.path() / "2024-03-05 15.07.09.log"), "before the clock went back\r\n");
}

// Five files written, then the clock set back a day and five more: the new files' names sort first,
// yet they are the ones kept, with their lines.
TEST(LogFileFaults, ClockSetBackKeepsTheFilesChangedLast) {
  hxtest::TempDir dir;
  TestClock clock(kMarch5th);
  hx::THxLog log(ClockSources(clock), 1h);
  Configure(log, dir.path(), clock.Now(), 1);  // every line starts a new file at the next check
  log.StartLogging();
  Names afterSetBack;
  for (int i = 0; i < 10; ++i) {
    if (i >= 5) afterSetBack.push_back(CurrentName(log));
    ASSERT_TRUE(AddAndWait(log, "line " + std::to_string(i)));
    const std::string before = CurrentName(log);
    clock.Advance(i == 4 ? -24 * 3600 : 1);
    log.OnLogFileTimer();  // a new file, and pruning
    ASSERT_TRUE(Eventually([&] { return CurrentName(log) != before; })) << i;
  }
  log.OnLogFileTimer();  // the new, empty current file stays; pruning once more
  std::sort(afterSetBack.begin(), afterSetBack.end());
  Names kept = afterSetBack;
  kept.erase(kept.begin());  // the oldest of them gave way to the current file
  kept.push_back(CurrentName(log));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept.front().substr(0, 10), "2024-03-04");
  EXPECT_EQ(FileNames(dir.path()), kept);
  std::string text;
  for (const std::string& name : FileNames(dir.path())) text += ReadFileBytes(dir.path() / name);
  EXPECT_EQ(text, "line 6\r\nline 7\r\nline 8\r\nline 9\r\n");
}

// The system clock was a day ahead and is set right: the five files of the runs before the correction
// keep change times a day in the future (real file times, set on the files). The two runs after it are
// both kept, with their lines; the stale files go first, the one stamped earliest first.
TEST(LogFileFaults, ClockCorrectionKeepsTheRunsWrittenSinceIt) {
  hxtest::TempDir dir;
  timespec now{};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  Names stale;  // latest stamp first, so that the order of stamps is not the order of names
  for (int i = 0; i < 5; ++i) {
    stale.push_back("2024-03-06 14.0" + std::to_string(i) + ".00.log");
    hxtest::WriteFileBytes(dir.path() / stale.back(), "before the correction\r\n");
    const timespec ahead{now.tv_sec + 24 * 3600 + 60 * (4 - i), 0};
    const timespec times[2] = {ahead, ahead};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / stale.back()).c_str(), times, 0), 0);
  }
  TestClock clock(kMarch5th);
  Names runs;
  for (const char* run : {"first run", "second run"}) {
    hx::THxLog log(ClockSources(clock), 1h);
    Configure(log, dir.path(), clock.Now());
    log.StartLogging();
    ASSERT_TRUE(AddAndWait(log, run));
    log.OnLogFileTimer();  // six of the log's files: one goes
    runs.push_back(CurrentName(log));
    clock.Advance(60);
  }
  Names expected = runs;
  expected.insert(expected.end(), stale.begin(), stale.begin() + 3);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.path()), expected);
  EXPECT_EQ(ReadFileBytes(dir.path() / runs[0]), "first run\r\n");
  EXPECT_EQ(ReadFileBytes(dir.path() / runs[1]), "second run\r\n");
}

// A log folder on a file server whose clock runs ahead: files stamped up to 10 minutes ahead are the
// newest, ranked by their times; only a time further ahead was left by a clock set back since, and such
// files go first. Names in no time order, so only the times can rank them.
TEST(LogFileFaults, ChangeTimesALittleAheadRankAsTheNewest) {
  hxtest::TempDir dir;
  timespec now{};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  struct File {
    const char* name;
    time_t offset;  // seconds from now
  };
  const File files[] = {
      {"2024-01-09 00.00.00.log", -5 * 3600}, {"2024-01-02 00.00.00.log", 30},
      {"2024-01-08 00.00.00.log", -4 * 3600}, {"2024-01-03 00.00.00.log", 9 * 60},
      {"2024-01-07 00.00.00.log", -3 * 3600}, {"2024-01-04 00.00.00.log", 11 * 60},
      {"2024-01-06 00.00.00.log", -2 * 3600}, {"2024-01-05 00.00.00.log", 24 * 3600},
      {"2024-01-01 00.00.00.log", -1 * 3600},
  };
  for (const File& f : files) {
    hxtest::WriteFileBytes(dir.path() / f.name, "old\r\n");
    const timespec at{now.tv_sec + f.offset, 0};
    const timespec times[2] = {at, at};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / f.name).c_str(), times, 0), 0) << f.name;
  }
  hx::THxLog log(hxtest::FixedLogSources(), 1h);
  Configure(log, dir.path(), hxtest::FixedLogSources().now());
  log.StartLogging();
  log.OnLogFileTimer();
  // Ten of the log's files, five go: those 11 minutes and a day ahead, then the three changed longest ago.
  Names expected = {"2024-01-06 00.00.00.log", "2024-01-01 00.00.00.log", "2024-01-02 00.00.00.log",
                    "2024-01-03 00.00.00.log", CurrentName(log)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.path()), expected);
}

// Files of other names in the log folder are the operator's: never deleted, and not counted among the
// five kept, however old.
TEST(LogFileFaults, PruningKeepsToTheLogsOwnFiles) {
  hxtest::TempDir dir;
  const Names foreign = {"00 README operator notes.log", "2024-01-01 00.00.00 copy.log", "2024-01-01 00.00.00.LOG",
                         "2024-01-01 00.00.00.log.bak", "2024-01-01 00.00.00_1.log", "2024-01-01 00.00.00_100.log",
                         "notes.log"};
  const Names own = {"2024-01-01 00.00.00.log", "2024-01-02 00.00.00.log", "2024-01-02 00.00.00_2.log",
                     "2024-01-03 00.00.00.log", "2024-01-04 00.00.00.log", "2024-01-05 00.00.00.log"};
  const auto now = fs::file_time_type::clock::now();
  for (const std::string& name : foreign) {
    hxtest::WriteFileBytes(dir.path() / name, "kept\r\n");
    fs::last_write_time(dir.path() / name, now - 24h * 365);
  }
  for (std::size_t i = 0; i < own.size(); ++i) {
    hxtest::WriteFileBytes(dir.path() / own[i], "old\r\n");
    fs::last_write_time(dir.path() / own[i], now - 24h + 1h * static_cast<int>(i));
  }
  hx::THxLog log(hxtest::FixedLogSources(), 1h);
  Configure(log, dir.path(), hxtest::FixedLogSources().now());
  log.StartLogging();
  log.OnLogFileTimer();
  // Seven of the log's own: the two that changed longest ago go.
  Names expected = foreign;
  expected.insert(expected.end(), own.begin() + 2, own.end());
  expected.push_back(CurrentName(log));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(dir.path()), expected);
}

// The current file deleted, its whole folder deleted, or the file moved away while the log runs: the
// folder is made again when need be and a new file takes the next lines, its first line telling that
// the file before went missing. (Lines written on into a moved file would be out of the size check's
// sight; into a deleted one, out of everybody's.)
TEST(LogFileFaults, FileGoneFromItsNameIsFollowedByANewFile) {
  enum class Gone { File, Folder, Moved };
  for (const Gone gone : {Gone::File, Gone::Folder, Gone::Moved}) {
    SCOPED_TRACE(gone == Gone::File ? "file deleted" : gone == Gone::Folder ? "folder deleted" : "file moved");
    hxtest::TempDir dir;
    const fs::path logs = dir.path() / "logs";
    fs::create_directory(logs);
    TestClock clock(kMarch5th);
    hx::THxLog log(ClockSources(clock), 1h);
    Configure(log, logs, clock.Now());
    log.StartLogging();
    const std::string first = CurrentName(log);
    ASSERT_TRUE(AddAndWait(log, "before"));
    clock.Advance(5);
    Names expected = {"2024-03-05 14.07.14.log"};
    if (gone == Gone::Folder) fs::remove_all(logs);
    if (gone == Gone::File) fs::remove(logs / first);
    if (gone == Gone::Moved) {
      fs::rename(logs / first, logs / "kept.txt");
      expected.push_back("kept.txt");
    }
    log.Add("after 1");
    ASSERT_TRUE(AddAndWait(log, "after 2"));
    EXPECT_EQ(FileNames(logs), expected);
    EXPECT_EQ(SplitCrLf(ReadFileBytes(logs / "2024-03-05 14.07.14.log")),
              (Lines{"#HLFileMissing(" + first + ")", "after 1", "after 2"}));
    if (gone == Gone::Moved) {
      EXPECT_EQ(ReadFileBytes(logs / "kept.txt"), "before\r\n");
    }
  }
}

// The size of the files this process writes limited for a while: a write past the limit fails as on
// a full disk (EFBIG in place of ENOSPC), also without the privileges a small file system needs.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the failed write returns instead of ending the process
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }
  void Lift() {
    if (!set_) return;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
    set_ = false;
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
  bool set_ = false;
};

// Lines of 100 bytes with their CR LF.
std::string Line(int i) {
  std::string text = "line " + std::to_string(i) + " ";
  text.resize(98, '-');
  return text;
}

// The disk fills up part-way through a line and stays full for eleven more; once there is room
// again the log goes on, with one marker where the lost lines were and no line cut short.
TEST(LogFileFaults, FullDiskForAMomentLosesOnlyTheLinesThatFoundNoRoom) {
  hxtest::TempDir dir;
  hx::THxLog log(hxtest::FixedLogSources(), 1h);
  Configure(log, dir.path(), hxtest::FixedLogSources().now());
  log.StartLogging();
  const fs::path file = log.hlWriter().FileDef().fileName();
  {
    FileSizeLimit full(950);  // nine lines and half of the tenth
    ASSERT_TRUE(full.Set());
    for (int i = 0; i < 20; ++i) log.Add(Line(i));
    ASSERT_TRUE(Eventually([&] { return log.hlWriter().Unwritten() == 11; }, 30s))
        << log.hlWriter().Unwritten() << " lines counted as lost";
    EXPECT_FALSE(log.hlWriter().Finished());
    EXPECT_EQ(ReadFileBytes(file).size(), 900u);
  }
  for (int i = 20; i < 25; ++i) log.Add(Line(i));
  ASSERT_TRUE(Eventually([&] { return ReadFileBytes(file).find(Line(24)) != std::string::npos; }, 30s));
  Lines expected;
  for (int i = 0; i < 9; ++i) expected.push_back(Line(i));
  expected.push_back("#HLDropped(11)");
  for (int i = 20; i < 25; ++i) expected.push_back(Line(i));
  EXPECT_EQ(SplitCrLf(ReadFileBytes(file)), expected);
}

// The parser is held while three events are logged a minute apart: each line tells the time it was
// logged at, not the time the parser got round to it.
TEST(LogFileFaults, LinesAreStampedWhenLoggedNotWhenParsed) {
  hx::SetDefaultSettings();
  hx::LoggingEnabled = true;
  hxtest::TempDir dir;
  TestClock clock(kMarch5th);
  hxtest::Gate gate;
  {
    hx::THxLog log(hxtest::GatedSources(gate, ClockSources(clock)), 1h);
    Configure(log, dir.path(), clock.Now());
    log.StartLogging();
    log.Add("{App_name} held");
    ASSERT_TRUE(Eventually([&] { return log.hlParser().Queue().Size() == 0; }, 30s));
    for (int i = 0; i < 3; ++i) {
      hx::WriteLog(log, "event " + std::to_string(i) + " {hms}");
      clock.Advance(60);
    }
    clock.Advance(3600);
    gate.Open();
  }
  hx::SetDefaultSettings();
  const Names names = FileNames(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(SplitCrLf(ReadFileBytes(dir.path() / names[0])),
            (Lines{"halvorix-paging held", "2024-03-05 14:07:09 event 0 14:07:09",
                   "2024-03-05 14:08:09 event 1 14:08:09", "2024-03-05 14:09:09 event 2 14:09:09"}));
}

}  // namespace
