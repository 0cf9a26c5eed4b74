// Test entry point: every test process gets its own HOME, XDG_RUNTIME_DIR (0700) and XDG_CONFIG_HOME
// in a temporary folder, so nothing a test does lands in the real home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string MakePrivateHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hxhome-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::string runtime = pattern + "/runtime";
  const std::string config = pattern + "/config";
  mkdir(runtime.c_str(), 0700);
  mkdir(config.c_str(), 0700);
  setenv("HOME", pattern.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string home = MakePrivateHome();
  const int rc = RUN_ALL_TESTS();
  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return rc;
}
