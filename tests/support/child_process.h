// A child process for the tests: started with posix_spawn and an environment of the test's choosing,
// its output in a file, waited for with a bound, killed if still running when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hxtest {

class ChildProcess {
 public:
  // `env` entries override (or, with an empty optional, remove) variables of the test's environment.
  // Output (stdout and stderr) goes to `output_file`. Throws std::runtime_error when it cannot start.
  // `process_group`: none keeps the test's group, 0 makes a new group led by the child, a pid joins
  // that group (so helpers that daemons fork can be ended together, see SignalGroup).
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::map<std::string, std::optional<std::string>>& env = {},
                        std::string output_file = "/dev/null", std::optional<pid_t> process_group = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit status (128 + signal number for a signal) once it has ended within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int sig);
  // Sends `sig` to every process of the child's process group (started with a group of its own).
  void SignalGroup(int sig);
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_file_;
};

// Runs a program to its end (bounded) and returns its exit status and output.
struct RunResult {
  std::optional<int> status;
  std::string output;
};
RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& output_file, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// ASAN_OPTIONS for a child whose toolkit talks to an X server: libxkbcommon-x11 hands strndup a counted,
// unterminated name, which AddressSanitizer's strict string checks read past (strndup itself does not).
std::string AsanOptionsForX11();

// True when `program` can be found on PATH.
bool OnPath(const std::string& program);

}  // namespace hxtest
