// The file test of a file page, made before the server is asked for the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/page_file.h"
#include "support/temp_dir.h"

namespace {

TEST(PageFileExists, OnlyAnExistingFileThatIsNoFolder) {
  hxtest::TempDir dir;
  hxtest::WriteFileBytes(dir.path() / "page.mp3", "x");
  EXPECT_TRUE(hx::PageFileExists((dir.path() / "page.mp3").string()));
  EXPECT_FALSE(hx::PageFileExists(""));
  EXPECT_FALSE(hx::PageFileExists(dir.str()));
  EXPECT_FALSE(hx::PageFileExists((dir.path() / "missing.mp3").string()));
}

}  // namespace
