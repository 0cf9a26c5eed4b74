// The log's last file name, taken when every other name of its second is in use: a file of the log's
// own there is continued, and a link planted there is never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "log/file_def.h"
#include "log/hx_log.h"
#include "support/fixed_sources.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using hxtest::ReadFileBytes;
using hxtest::WriteFileBytes;

enum class AtLastName { OwnFile, LinkToAFileOutside, LinkToNothingYet, HardLinkToAFileOutside };

struct LastNameCase {
  const char* what;
  AtLastName planted;
  const char* lastFileAfter;  // what the last name holds once the run has logged
};

// The fixed clock's second with all 99 names in use: the first 98 by earlier runs, the last as the case
// says. `outside` is a file beside the logs folder that a link may point at.
class LastLogName : public ::testing::TestWithParam<LastNameCase> {
 protected:
  void SetUp() override {
    fs::create_directory(logs_);
    WriteFileBytes(outside_, "not the log's\r\n");
    const std::string base = hx::SafeFileNameOf(hxtest::FixedLogSources().now());
    for (int n = 1; n < hx::kMaxNameVariant; ++n) {
      WriteFileBytes(logs_ / (hx::NameVariant(base, n) + ".log"), "an earlier run\r\n");
    }
    last_ = logs_ / (hx::NameVariant(base, hx::kMaxNameVariant) + ".log");
  }

  hxtest::TempDir dir_;
  const fs::path logs_ = dir_.path() / "logs";
  const fs::path outside_ = dir_.path() / "outside.txt";
  fs::path last_;
};

TEST_P(LastLogName, IsContinuedOnlyWhenItIsTheLogsOwnFile) {
  const LastNameCase& c = GetParam();
  const fs::path notYet = dir_.path() / "made through a link.txt";
  switch (c.planted) {
    case AtLastName::OwnFile:
      WriteFileBytes(last_, "the last earlier run\r\n");
      break;
    case AtLastName::LinkToAFileOutside:
      fs::create_symlink(outside_, last_);
      break;
    case AtLastName::LinkToNothingYet:
      fs::create_symlink(notYet, last_);
      break;
    case AtLastName::HardLinkToAFileOutside:
      fs::create_hard_link(outside_, last_);
      break;
  }
  {
    hx::THxLog log(hxtest::FixedLogSources(), 1h);
    log.hlWriter().EditFileDef([&](hx::THLFileDef& def) {
      def.UseSafeFilenames = true;
      def.SafegdgMax = 5;
      def.BuildSafeFileName(hxtest::FixedLogSources().now());
      def.setPath(logs_.string());
    });
    log.StartLogging();
    ASSERT_TRUE(log.hlWriter().Executing()) << "the run has no log";
    EXPECT_EQ(log.hlWriter().FileDef().fileName(), last_.string());
    log.Add("this run");
  }  // the log's end writes every text added
  EXPECT_EQ(ReadFileBytes(outside_), "not the log's\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(notYet)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(last_)));
  EXPECT_EQ(ReadFileBytes(last_), c.lastFileAfter);
  struct stat st {};
  ASSERT_EQ(::stat(last_.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(ReadFileBytes(logs_ / (hx::SafeFileNameOf(hxtest::FixedLogSources().now()) + "_98.log")),
            "an earlier run\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Log, LastLogName,
    ::testing::Values(LastNameCase{"OwnFile", AtLastName::OwnFile, "the last earlier run\r\nthis run\r\n"},
                      LastNameCase{"LinkToAFileOutside", AtLastName::LinkToAFileOutside, "this run\r\n"},
                      LastNameCase{"LinkToNothingYet", AtLastName::LinkToNothingYet, "this run\r\n"},
                      LastNameCase{"HardLinkToAFileOutside", AtLastName::HardLinkToAFileOutside, "this run\r\n"}),
    [](const ::testing::TestParamInfo<LastNameCase>& info) { return std::string(info.param.what); });

}  // namespace
