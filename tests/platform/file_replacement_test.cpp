// Whole-file replacement cut short by the process's end, and the sweep of what that leaves behind: a
// real leftover made by a process killed in the middle of its write, among names the sweep must spare.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_space.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A child process replaces `path` with more bytes than it may write: the system ends it with SIGXFSZ in
// the middle of the write, after the temporary file was made and before the rename.
int ReplaceInAChildThatIsKilledMidWrite(const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit files{1024, 1024};
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::signal(SIGXFSZ, SIG_DFL);
    if (::setrlimit(RLIMIT_FSIZE, &files) != 0) ::_exit(2);
    hx::ReplaceFileContents(path.string(), std::string(64 * 1024, 'x'));
    ::_exit(3);  // not reached while the limit holds
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(FileReplacement, LeftoversOfAnInterruptedReplacementAreRemovedAndNothingElse) {
  hxtest::TempDir dir;
  const fs::path folder = dir.path();
  hxtest::WriteFileBytes(folder / "Fire.bmp", "earlier");
  ASSERT_EQ(ReplaceInAChildThatIsKilledMidWrite(folder / "Fire.bmp"), SIGXFSZ);
  ASSERT_EQ(ReplaceInAChildThatIsKilledMidWrite(folder / "Flood.bmp"), SIGXFSZ);
  EXPECT_EQ(hxtest::ReadFileBytes(folder / "Fire.bmp"), "earlier") << "the old file stays whole";
  std::vector<std::string> leftovers;
  for (const std::string& name : Names(folder)) {
    if (name.starts_with(".hx-save-")) leftovers.push_back(name);
  }
  ASSERT_EQ(leftovers.size(), 2u) << "each killed replacement left its temporary file";

  // Names alike that this program never makes, and entries of its pattern that are no plain file.
  const std::vector<std::string> spared = {
      ".hx-save-12-3.tmp.bak", ".hx-save-12.tmp", ".hx-save-x-3.tmp", ".hx-save--3.tmp", "hx-save-12-3.tmp",
      ".hx-save-12-3.TMP", "Fire.bmp",
  };
  for (const std::string& name : spared) {
    if (!fs::exists(folder / name)) hxtest::WriteFileBytes(folder / name, "keep");
  }
  hxtest::WriteFileBytes(dir.path() / "target", "keep");
  fs::create_directory(folder / ".hx-save-7-7.tmp");
  fs::create_symlink(folder / "target", folder / ".hx-save-8-8.tmp");
  const std::vector<std::string> before = Names(folder);

  EXPECT_EQ(hx::RemoveReplacementLeftovers(folder.string()), 2u);
  std::vector<std::string> expected;
  for (const std::string& name : before) {
    if (std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end()) expected.push_back(name);
  }
  EXPECT_EQ(Names(folder), expected);
  EXPECT_EQ(hxtest::ReadFileBytes(folder / "target"), "keep");
  EXPECT_EQ(hx::RemoveReplacementLeftovers(folder.string()), 0u);
  EXPECT_EQ(hx::RemoveReplacementLeftovers((folder / "no-such-folder").string()), 0u);
}

}  // namespace
