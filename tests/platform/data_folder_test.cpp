// The folder for settings, logs and bitmaps: the choice as a table, the probes of a program folder on
// real folders, and the per-user folder made on disk by PrepareDataFolder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ChoiceCase {
  const char* what;
  bool writable;
  bool installed;
  const char* xdg_data_home;
  const char* home;
  const char* expected;
};

TEST(DataFolderTest, ChoiceTable) {
  const ChoiceCase cases[] = {
      {"portable copy in a writable folder", true, false, "/x/data", "/home/u", "/opt/hx/"},
      {"read-only program folder", false, false, "/x/data", "/home/u", "/x/data/halvorix-paging/"},
      {"installed, even where the folder is writable (superuser)", true, true, "/x/data", "/home/u",
       "/x/data/halvorix-paging/"},
      {"XDG_DATA_HOME with a trailing slash", false, false, "/x/data/", "/home/u", "/x/data/halvorix-paging/"},
      {"XDG_DATA_HOME unset", false, false, "", "/home/u", "/home/u/.local/share/halvorix-paging/"},
      {"relative XDG_DATA_HOME is ignored", false, true, "data", "/home/u/",
       "/home/u/.local/share/halvorix-paging/"},
      {"nowhere else to go: the program folder", false, true, "", "", "/opt/hx/"},
      {"relative HOME gives no folder", false, false, "", "home", "/opt/hx/"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const hx::TDataFolderEnv env{c.xdg_data_home, c.home};
    EXPECT_EQ(hx::ChooseDataFolder("/opt/hx/", {c.writable, c.installed}, env), c.expected);
  }
}

TEST(DataFolderTest, WritableFolderProbe) {
  hxtest::TempDir dir;
  EXPECT_TRUE(hx::IsWritableFolder(dir.str()));
  EXPECT_TRUE(hx::IsWritableFolder(dir.path().string()));
  EXPECT_FALSE(hx::IsWritableFolder((dir.path() / "missing").string()));
  EXPECT_FALSE(hx::IsWritableFolder(""));
  hxtest::WriteFileBytes(dir.path() / "file", "x");
  EXPECT_FALSE(hx::IsWritableFolder((dir.path() / "file").string()));

  // The superuser may write into any folder whatever its mode, so only another account sees this one.
  fs::create_directory(dir.path() / "locked");
  ::chmod((dir.path() / "locked").c_str(), 0555);
  EXPECT_EQ(hx::IsWritableFolder((dir.path() / "locked").string()), ::geteuid() == 0);
  ::chmod((dir.path() / "locked").c_str(), 0755);
}

TEST(DataFolderTest, InstalledLayoutProbe) {
  hxtest::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "applications");
  const std::string bin = (prefix / "bin").string();
  EXPECT_FALSE(hx::IsInstalledProgramFolder(bin + "/"));  // no menu entry: a copy, not an install

  hxtest::WriteFileBytes(prefix / "share" / "applications" / "halvorix-paging.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(hx::IsInstalledProgramFolder(bin + "/"));
  EXPECT_TRUE(hx::IsInstalledProgramFolder(bin));
  EXPECT_TRUE(hx::IsInstalledProgramFolder(bin + "//"));

  // The entry counts only for the bin/ folder of its own prefix.
  fs::create_directories(prefix / "tools");
  EXPECT_FALSE(hx::IsInstalledProgramFolder((prefix / "tools").string() + "/"));
  fs::create_directories(prefix / "bin" / "bin");
  EXPECT_FALSE(hx::IsInstalledProgramFolder((prefix / "bin" / "bin").string() + "/"));
  EXPECT_FALSE(hx::IsInstalledProgramFolder("/"));
  EXPECT_FALSE(hx::IsInstalledProgramFolder(""));

  // A folder in place of the entry is not one.
  hxtest::TempDir other;
  fs::create_directories(other.path() / "bin");
  fs::create_directories(other.path() / "share" / "applications" / "halvorix-paging.desktop");
  EXPECT_FALSE(hx::IsInstalledProgramFolder((other.path() / "bin").string() + "/"));
}

// Sets XDG_DATA_HOME and HOME for one test and puts the old values back after.
class PrepareDataFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (dir_.path() / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // An installed layout: <tmp>/prefix/bin/ with the menu entry under <tmp>/prefix/share.
  std::string InstalledBin() const {
    const fs::path prefix = dir_.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "applications");
    hxtest::WriteFileBytes(prefix / "share" / "applications" / "halvorix-paging.desktop", "[Desktop Entry]\n");
    return (prefix / "bin").string() + "/";
  }
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  hxtest::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PrepareDataFolderTest, PortableCopyKeepsItsFolderAndMakesNothingElse) {
  const fs::path data_home = dir_.path() / "data";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const std::string portable = (dir_.path() / "portable").string() + "/";
  fs::create_directories(portable);
  EXPECT_EQ(hx::PrepareDataFolder(portable), portable);
  EXPECT_FALSE(fs::exists(data_home));
  EXPECT_FALSE(fs::exists(dir_.path() / "home"));
}

TEST_F(PrepareDataFolderTest, InstalledCopyMakesThePerUserFolderPrivate) {
  // XDG_DATA_HOME and its parent do not exist yet: every folder made on the way is private.
  const fs::path data_home = dir_.path() / "a" / "data";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const std::string chosen = hx::PrepareDataFolder(InstalledBin());
  EXPECT_EQ(chosen, (data_home / "halvorix-paging").string() + "/");
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(Mode(data_home / "halvorix-paging"), 0700u);
  EXPECT_EQ(Mode(data_home), 0700u);
  EXPECT_EQ(Mode(dir_.path() / "a"), 0700u);

  // Without XDG_DATA_HOME: the default under HOME.
  unsetenv("XDG_DATA_HOME");
  const std::string by_home = hx::PrepareDataFolder(InstalledBin());
  EXPECT_EQ(by_home, (dir_.path() / "home" / ".local" / "share" / "halvorix-paging").string() + "/");
  EXPECT_EQ(Mode(by_home), 0700u);
}

TEST_F(PrepareDataFolderTest, ExistingFolderIsLeftAsItIsAndAnUnmakeableOneIsStillNamed) {
  const fs::path data_home = dir_.path() / "data";
  fs::create_directories(data_home / "halvorix-paging");
  ::chmod((data_home / "halvorix-paging").c_str(), 0750);
  hxtest::WriteFileBytes(data_home / "halvorix-paging" / "halvorixpaging.ini", "[Main]\r\n");
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  EXPECT_EQ(hx::PrepareDataFolder(InstalledBin()), (data_home / "halvorix-paging").string() + "/");
  EXPECT_EQ(Mode(data_home / "halvorix-paging"), 0750u);
  EXPECT_EQ(hxtest::ReadFileBytes(data_home / "halvorix-paging" / "halvorixpaging.ini"), "[Main]\r\n");

  // A file where the folder should go: the path is still handed back, so writing the settings there
  // reports its name rather than quietly writing beside the installed program.
  hxtest::WriteFileBytes(dir_.path() / "blocked", "x");
  setenv("XDG_DATA_HOME", (dir_.path() / "blocked").c_str(), 1);
  EXPECT_EQ(hx::PrepareDataFolder(InstalledBin()), (dir_.path() / "blocked" / "halvorix-paging").string() + "/");
}

}  // namespace
