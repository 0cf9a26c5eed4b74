// The login entry the program writes passes the desktop's own checker (desktop-file-validate), also
// for program paths that need quoting and escaping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/system_helpers.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

class AutostartEntryValidTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hxtest::OnPath("desktop-file-validate")) << "scripts/install-deps installs desktop-file-utils";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_ = old;
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

  hxtest::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(AutostartEntryValidTest, EntriesPassTheDesktopChecker) {
  const char* const programs[] = {
      "/usr/bin/halvorix-paging",
      "/opt/Halvorix Paging/halvorix-paging",
      "/home/op/a \"quoted\" $HOME `cmd` back\\slash/halvorix-paging",
      "/home/op/100%/halvorix-paging",
      "/home/op/Überwachung/halvorix-paging",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    hx::WriteAutostartEntry("Halvorix Paging Station", program, "startup");
    const std::string entry = hx::AutostartEntryPath("Halvorix Paging Station");
    const hxtest::RunResult result =
        hxtest::RunProgram({"desktop-file-validate", entry}, {}, (dir_.path() / "validate.out").string());
    EXPECT_EQ(result.status, 0) << result.output << hxtest::ReadFileBytes(entry);
    EXPECT_EQ(result.output, "") << hxtest::ReadFileBytes(entry);  // not even a hint
  }
}

}  // namespace
