// Test entry point: every test process gets its own HOME, XDG_RUNTIME_DIR (0700) and XDG_CONFIG_HOME
// in a temporary folder, so nothing a test does lands in the real home. Qt suites also get their
// QApplication (offscreen unless the caller chose a platform), except when only listing tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#ifdef HX_TEST_WITH_QT
#include <QApplication>
#endif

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

bool ListingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (ListingOnly(argc, argv)) return RUN_ALL_TESTS();
  const std::string home = MakePrivateHome();
#ifdef HX_TEST_WITH_QT
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  auto app = std::make_unique<QApplication>(argc, argv);
#endif
  const int rc = RUN_ALL_TESTS();
#ifdef HX_TEST_WITH_QT
  app.reset();
#endif
  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return rc;
}
