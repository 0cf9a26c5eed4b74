// The station's start-up in a child copy of the test executable (see station_child.h).
#include "app/support/station_child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace hxtest {
namespace {

constexpr const char* kCaseVariable = "HX_STATION_CASE";

}  // namespace

bool InStationChild() { return StationChildCase() >= 0; }

int StationChildCase() {
  const char* value = std::getenv(kCaseVariable);
  return value != nullptr ? std::atoi(value) : -1;
}

std::unique_ptr<ChildProcess> StartStationChild(const std::filesystem::path& program_folder, int case_number,
                                                const std::map<std::string, std::optional<std::string>>& env) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path copy = program_folder / self.filename();
  std::filesystem::create_directories(program_folder);
  // The program's folder is the folder of the file that runs: a second name for this executable there
  // (a copy where the folders lie on different file systems).
  std::error_code ec;
  std::filesystem::create_hard_link(self, copy, ec);
  if (ec) std::filesystem::copy_file(self, copy, std::filesystem::copy_options::overwrite_existing);

  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  std::map<std::string, std::optional<std::string>> child_env = env;
  child_env[kCaseVariable] = std::to_string(case_number);
  child_env.emplace("QT_QPA_PLATFORM", "offscreen");
  const std::string output = (program_folder / ("child-" + std::to_string(case_number) + ".out")).string();
  return std::make_unique<ChildProcess>(std::vector<std::string>{copy.string(), "--gtest_filter=" + filter},
                                        child_env, output);
}

bool StationChildPassed(const std::string& output) {
  return output.find("[  PASSED  ] 1 test.") != std::string::npos;
}

}  // namespace hxtest
