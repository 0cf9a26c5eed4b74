// Start-up run for real inside a test: the test executable is linked into a program folder of its own
// and runs the current test again there as a child process, which calls the station's start-up in that
// process. The child sees what only the inside shows (dialog texts, session state, message boxes); the
// parent checks what the outside shows (exit status, files, what the server received).
#pragma once

#include <QApplication>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/single_instance.h"
#include "support/child_process.h"

namespace hxtest {

// True in the child: the test body then plays the station's part.
bool InStationChild();
// The child's case number (HX_STATION_CASE), -1 in the parent.
int StationChildCase();

// Parent: links (or copies) this test executable into `program_folder`, so the child's program folder
// is that folder, and starts the current test there as a child with case number `case_number`.
std::unique_ptr<ChildProcess> StartStationChild(const std::filesystem::path& program_folder, int case_number,
                                                const std::map<std::string, std::optional<std::string>>& env = {});

// Parent: true when the child's output shows that it ran its part of the test and passed it (a child
// that ran no test at all would also exit with 0).
bool StationChildPassed(const std::string& output);

// Child: the station's start-up and message loop as the program runs them once its single-instance
// check has passed, with `args` after the program's path. Returns the exit status. (Inline: only the
// integration tests link the start-up.)
inline int RunStationInThisProcess(const std::vector<std::string>& args = {}) {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  hx::TSingleInstance guard({(exe.parent_path() / "session.lock").string(), (exe.parent_path() / "global.lock").string(), ""});
  std::vector<std::string> argv{exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return hx::RunStation(*static_cast<QApplication*>(QCoreApplication::instance()), guard, argv);
}

// Child: asks the program to end the way a desktop logout does.
inline void EndStationInThisProcess() { std::raise(SIGTERM); }

}  // namespace hxtest
