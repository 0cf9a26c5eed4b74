// Child processes for the tests (see child_process.h).
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace hxtest {
namespace {

// Builds the child's environment from the test's own: entries without '=' are skipped, a later
// duplicate name overwrites an earlier one, and an override with no value removes the variable.
// The result is sorted by name.
std::vector<std::string> MakeEnvironment(const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : merged) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env, std::string output_file,
                           std::optional<pid_t> process_group)
    : output_file_(std::move(output_file)) {
  // env_strings and argv must stay alive until posix_spawnp returns, because args and envp point
  // into their buffers.
  std::vector<std::string> env_strings = MakeEnvironment(env);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null, and stdout is appended to the output file, created with mode 0600. The
  // dup2 is listed after that open, so stderr goes to the same file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of 0 gives the child a new group whose id is its own pid; that is the group
  // SignalGroup later signals as -pid_.
  if (process_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, *process_group);
  }
  // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno,
  // hence strerror(rc).
  const int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

// Only a child that was never reaped is killed and waited for, so no zombie stays behind.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Polls with WNOHANG every 20 ms until the deadline; a timeout of 0 checks once. The status is
// kept in status_, so later calls return it without calling waitpid again.
std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      // A child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

bool ChildProcess::Running() { return !WaitExit(std::chrono::milliseconds(0)); }

void ChildProcess::Signal(int sig) {
  // Skipped once the child is reaped, so the pid it no longer owns is not signalled.
  if (!status_) ::kill(pid_, sig);
}

void ChildProcess::SignalGroup(int sig) {
  // The group outlives its leader while any member runs, so it is signalled even after the child ended.
  if (pid_ > 0) ::kill(-pid_, sig);
}

std::string ChildProcess::Output() const { return ReadFileBytes(output_file_); }

RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& output_file, std::chrono::milliseconds timeout) {
  // If the timeout passes, status stays empty and the destructor kills the child on return; the
  // output is read first.
  ChildProcess child(argv, env, output_file);
  RunResult result;
  result.status = child.WaitExit(timeout);
  result.output = child.Output();
  return result;
}

// Appends to any existing options with ':' as the separator: "detect_leaks=0" becomes
// "detect_leaks=0:strict_string_checks=0".
std::string AsanOptionsForX11() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string result = options != nullptr ? options : "";
  if (!result.empty()) result += ':';
  return result + "strict_string_checks=0";
}

// Splits PATH at each ':' and skips empty entries, so "/a::/b" checks only /a and /b. An unset
// PATH falls back to /usr/bin:/bin.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Using <= lets a PATH that ends in ':' reach its final empty piece, which is skipped. The loop
  // stops once no ':' remains.
  while (start <= rest.size()) {
    const std::size_t end = rest.find(':', start);
    const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace hxtest
