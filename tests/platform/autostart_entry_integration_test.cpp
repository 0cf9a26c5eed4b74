// The login entry the program writes passes the desktop's own checker (desktop-file-validate), also
// for program paths that need quoting and escaping; and the program an entry starts is read back as a
// desktop reads it, so the station can tell its own entry from another copy's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/system_helpers.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// Contains spaces; the entry's file path is derived from this name.
const std::string kName = "Halvorix Paging Station";

class AutostartEntryValidTest : public testing::Test {
 protected:
  void SetUp() override {
    // Asserting in SetUp skips the test body when the checker is not installed.
    ASSERT_TRUE(hxtest::OnPath("desktop-file-validate")) << "scripts/install-deps --tests installs desktop-file-utils";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_ = old;
    // Entries are then written under the temporary folder instead of the user's own config.
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    // Restores the old value, or removes the variable when none was set, so later tests see the
    // environment unchanged.
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

  hxtest::TempDir dir_;
  std::optional<std::string> saved_;
};

// Paths with spaces, quotes, $, backquote, backslash, % and non-ASCII text, the characters that
// the Exec key's quoting and field codes treat specially.
const char* const kPrograms[] = {
    "/usr/bin/halvorix-paging",
    "/opt/Halvorix Paging/halvorix-paging",
    "/home/op/a \"quoted\" $HOME `cmd` back\\slash/halvorix-paging",
    "/home/op/100%/halvorix-paging",
    "/home/op/Überwachung/halvorix-paging",
};

TEST_F(AutostartEntryValidTest, EntriesPassTheDesktopChecker) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    hx::WriteAutostartEntry(kName, program, "startup");
    const std::string entry = hx::AutostartEntryPath(kName);
    const hxtest::RunResult result =
        hxtest::RunProgram({"desktop-file-validate", entry}, {}, (dir_.path() / "validate.out").string());
    EXPECT_EQ(result.status, 0) << result.output << hxtest::ReadFileBytes(entry);
    // Status 0 alone is not enough: any printed message, even a hint, fails the case.
    EXPECT_EQ(result.output, "") << hxtest::ReadFileBytes(entry);  // not even a hint
  }
}

// Every entry the program writes names its program again when read back, and only that program.
TEST_F(AutostartEntryValidTest, AnEntryWrittenNamesItsProgramAndNoOther) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    hx::WriteAutostartEntry(kName, program, "startup");
    EXPECT_EQ(hx::AutostartEntryProgram(hxtest::ReadFileBytes(hx::AutostartEntryPath(kName))), program);
    EXPECT_EQ(hx::FindAutostartEntry(kName, program), hx::TAutostartEntry::ThisProgram);
    // Appending "2" shows the match covers the whole path, not a prefix of it.
    EXPECT_NE(hx::FindAutostartEntry(kName, std::string(program) + "2"), hx::TAutostartEntry::ThisProgram);
  }
}

// Entries written by hand or by other tools: the Exec key of the main group, as the desktop reads it.
TEST(AutostartEntryProgram, ReadsTheMainGroupsExecAsTheDesktopDoes) {
  struct Case {
    const char* text;
    std::optional<std::string> program;
  };
  // General escapes are decoded before quoting, so \s inside quotes is a space and a tab splits
  // arguments, while an unquoted \s also splits. %% yields one %, and the doubled backslashes
  // reach the quoting rules as \" and \$. Only [Desktop Entry] counts, wherever it stands; keys
  // before any group, near-miss key names, an unclosed quote, an empty value and empty text all
  // give nullopt.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/usr/bin/halvorix-paging startup\n", "/usr/bin/halvorix-paging"},
      {"[Desktop Entry]\nExec = \"/opt/a b/halvorix-paging\" startup", "/opt/a b/halvorix-paging"},
      {"[Desktop Entry]\nExec=\"/opt/a\\sb/x\"\\tstartup\n", "/opt/a b/x"},
      {"[Desktop Entry]\nExec=/opt/a\\sb/x\n", "/opt/a"},
      {"[Desktop Entry]\nExec=\"/100%%/a\\\\\"q\\\\$\"\n", "/100%/a\"q$"},
      {"[Desktop Entry]\nExec=halvorix-paging startup\n", "halvorix-paging"},
      {"[Desktop Action New]\nExec=/other\n[Desktop Entry]\nExec=/this\n", "/this"},
      {"[Desktop Entry]\nExec=/this\n[Desktop Action New]\nExec=/other\n", "/this"},
      {"Exec=/before/any/group\n[Desktop Entry]\nName=x\n", std::nullopt},
      {"[Desktop Entry]\nExecFoo=/x\nTryExec=/y\n", std::nullopt},
      {"[Desktop Entry]\nExec=\"/no/closing/quote\n", std::nullopt},
      {"[Desktop Entry]\nExec=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hx::AutostartEntryProgram(c.text), c.program) << c.text;
}

// What stands at the entry's path: nothing, this program's entry (also through a link to it), the entry
// of a copy since deleted, or anything else, which the station leaves alone.
TEST_F(AutostartEntryValidTest, AnEntryIsThisProgramsOnlyWhenItStartsThisFile) {
  // Two real copies, then a link to one, a linked folder, a dangling link and a plain file, to
  // cover how links and missing targets are judged.
  const std::filesystem::path program = dir_.path() / "prog" / "halvorix-paging";
  const std::filesystem::path other = dir_.path() / "installed" / "halvorix-paging";
  for (const std::filesystem::path& copy : {program, other}) {
    std::filesystem::create_directories(copy.parent_path());
    hxtest::WriteFileBytes(copy, "#!/bin/sh\n");
  }
  std::filesystem::create_directories(dir_.path() / "bin");
  std::filesystem::create_symlink(program, dir_.path() / "bin" / "halvorix-paging");
  std::filesystem::create_directory_symlink(dir_.path() / "prog", dir_.path() / "linked");
  // Points into a folder that is never created, so the link dangles from the start.
  std::filesystem::create_symlink(dir_.path() / "deleted" / "halvorix-paging", dir_.path() / "bin" / "dangling");
  hxtest::WriteFileBytes(dir_.path() / "a-file", "");
  const std::string entry = hx::AutostartEntryPath(kName);
  const auto exec = [](const std::string& command) { return "[Desktop Entry]\nExec=" + command + "\n"; };
  struct Case {
    const char* what;
    std::optional<std::string> text;  // nullopt: a folder stands there
    hx::TAutostartEntry found;
  };
  // Links are followed, so a link or linked folder that reaches the program counts as ThisProgram.
  // A path that does not exist, including one below a plain file, is Stale. A bare name counts as
  // Another whether or not a program by that name exists.
  const Case cases[] = {
      {"its own path", exec(program.string() + " startup"), hx::TAutostartEntry::ThisProgram},
      {"a link to it", exec((dir_.path() / "bin" / "halvorix-paging").string()), hx::TAutostartEntry::ThisProgram},
      {"through a linked folder", exec((dir_.path() / "linked" / "halvorix-paging").string()),
       hx::TAutostartEntry::ThisProgram},
      {"another copy", exec(other.string() + " startup"), hx::TAutostartEntry::Another},
      {"another copy's folder", exec(other.parent_path().string()), hx::TAutostartEntry::Another},
      {"a deleted copy", exec((dir_.path() / "deleted" / "halvorix-paging").string() + " startup"),
       hx::TAutostartEntry::Stale},
      {"a link to a deleted copy", exec((dir_.path() / "bin" / "dangling").string()), hx::TAutostartEntry::Stale},
      {"below a file", exec((dir_.path() / "a-file" / "halvorix-paging").string()), hx::TAutostartEntry::Stale},
      {"a bare name", exec("halvorix-paging startup"), hx::TAutostartEntry::Another},
      {"a bare name of no program", exec("no-such-halvorix-program startup"), hx::TAutostartEntry::Another},
      {"no command", std::string("[Desktop Entry]\nName=Halvorix\n"), hx::TAutostartEntry::Another},
      {"a folder", std::nullopt, hx::TAutostartEntry::Another},
  };
  // Checked before any entry exists, giving None.
  EXPECT_EQ(hx::FindAutostartEntry(kName, program.string()), hx::TAutostartEntry::None);
  std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
  for (const Case& c : cases) {
    // remove_all clears whatever the previous case left, a file or a folder.
    std::filesystem::remove_all(entry);
    if (c.text) {
      hxtest::WriteFileBytes(entry, *c.text);
    } else {
      std::filesystem::create_directories(entry);
    }
    EXPECT_EQ(hx::FindAutostartEntry(kName, program.string()), c.found) << c.what;
  }
}

}  // namespace
