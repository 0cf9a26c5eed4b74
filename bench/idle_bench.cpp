// Idle cost of the station: starts the stand-in server and the program offscreen from a temporary program
// folder, lets it settle, then reports CPU % and wake-ups per second of every thread (from /proc) over a
// window, once with the window shown and once started with `startup` (hidden in the notification area).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each child's environment is built from this list, the parent's own, entry by entry.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Defaults that stand unless the command line names another value; the three strings come from
// macros given at build time.
struct Options {
  int seconds = 60;
  int settleSeconds = 10;
  std::string station = HX_IDLE_BENCH_STATION;
  std::string server = HX_IDLE_BENCH_SERVER;
  std::string serverConfig = HX_IDLE_BENCH_SERVER_CONFIG;
};

constexpr const char* kUsage =
    "usage: idle_bench [SECONDS] [--settle S] [--station EXE] [--server EXE] [--config FILE]\n"
    "  SECONDS: the measuring window of each run (default 60); --settle: wait before it (default 10)\n"
    "  --station: the program to measure (default: this build's); --server: the stand-in server\n";

// Flags take the next argument as their value; a bare word sets the window. A later value replaces
// an earlier one. An unknown flag, or a flag that is last with no value after it, makes the parse
// fail. Example: `idle_bench 30 --settle 5` gives seconds 30 and settleSeconds 5.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advancing i here keeps the value from being read again as an option on the next pass.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--settle" && (v = value())) o.settleSeconds = std::atoi(v);
    else if (a == "--station" && (v = value())) o.station = v;
    else if (a == "--server" && (v = value())) o.server = v;
    else if (a == "--config" && (v = value())) o.serverConfig = v;
    else if (!a.empty() && a[0] != '-') o.seconds = std::atoi(a.c_str());
    else return false;
  }
  // The window divides every rate in MeasureRun, so it must be above zero; a settle of 0 is
  // allowed.
  return o.seconds > 0 && o.settleSeconds >= 0;
}

// A child process with its own environment and its output in a file; ended with SIGTERM, then SIGKILL.
class Child {
 public:
  // The child's environment is the parent's without DISPLAY, WAYLAND_DISPLAY and any name that env
  // sets, followed by env's pairs. A child therefore sees no display unless env names one.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& out) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (env.count(name) == 0 && name != "DISPLAY" && name != "WAYLAND_DISPLAY") envText.push_back(entry);
    }
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // These hold pointers into argv and envText, which live until the end of the constructor, past
    // the spawn.
    std::vector<char*> args, envp;
    for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : envText) envp.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output goes to `out`, truncated; standard error is then made a copy of it, so both
    // land in one file that main and MeasureRun read back.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn does no PATH search, so args[0] must be a path. On failure pid_ stays -1, and
    // Running and Stop do nothing.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reaps the child without blocking; once it is reaped, pid_ becomes -1, so no later call signals
  // that number again.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  // SIGTERM first, then up to 100 checks 100 ms apart (about 10 s) before SIGKILL and a blocking
  // wait.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(100ms);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One snapshot of a thread; the counters only grow, so MeasureRun subtracts the sample taken
// before the window from the one taken after.
struct ThreadSample {
  std::string name;
  unsigned long long ticks = 0;     // utime + stime
  unsigned long long switches = 0;  // voluntary + nonvoluntary context switches
  unsigned long long runNs = 0;     // time on a processor, to the nanosecond (schedstat)
  std::string waitsIn;              // the system call the thread is blocked in, when it is one we know
};

// The x86-64 system calls an idle thread is usually found in.
std::string SyscallName(const std::string& syscallFile) {
  // std::atol reads the leading number of the syscall file, e.g. "202 ..." gives 202 and "futex".
  // A thread in user space reports "running" instead, and that is checked first.
  const long nr = std::atol(syscallFile.c_str());
  if (syscallFile.rfind("running", 0) == 0) return "running";
  switch (nr) {
    case 7: return "poll";
    case 202: return "futex";
    case 230: return "clock_nanosleep";
    case 232: return "epoll_wait";
    case 271: return "ppoll";
    case 281: return "epoll_pwait";
    case 0: return "read";
    case 23: return "select";
    case 35: return "nanosleep";
    default: return "syscall " + std::to_string(nr);
  }
}

// One entry per thread id listed under /proc/<pid>/task; if the folder cannot be read, the map is
// empty.
std::map<pid_t, ThreadSample> SampleThreads(pid_t pid) {
  std::map<pid_t, ThreadSample> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = std::atoi(entry.path().filename().c_str());
    ThreadSample s;
    s.name = ReadFile(entry.path() / "comm");
    if (!s.name.empty() && s.name.back() == '\n') s.name.pop_back();
    // Fields after the name in parentheses (which may hold blanks): utime and stime are the 14th and 15th.
    const std::string stat = ReadFile(entry.path() / "stat");
    // The last ')' is used because the name itself may hold one; close + 2 skips ") ", so the
    // first field read is field 3.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // k numbers the fields from 3, so fields 14 and 15, utime and stime in clock ticks, are added.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
      if (k == 14 || k == 15) s.ticks += std::stoull(field);
    }
    std::istringstream status(ReadFile(entry.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        // The two counts add up to one figure, shown as wake-ups per second.
        s.switches += std::stoull(line.substr(line.find(':') + 1));
      }
    }
    // The first number in schedstat is the time on a processor in nanoseconds; strtoull stops at
    // the blank after it.
    s.runNs = std::strtoull(ReadFile(entry.path() / "schedstat").c_str(), nullptr, 10);
    s.waitsIn = SyscallName(ReadFile(entry.path() / "syscall"));
    out[tid] = s;
  }
  return out;
}

// Total CPU ticks of the whole process, threads that have ended included.
unsigned long long ProcessTicks(pid_t pid) {
  // Same parsing as SampleThreads, on the process's own stat; returns 0 when the file cannot be
  // parsed.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14 || k == 15) ticks += std::stoull(field);
  }
  return ticks;
}

// True when the process holds an established TCP connection to `port` on this machine: the station is
// connected to the stand-in server, so the window measured is the idle connected state.
bool ConnectedTo(pid_t pid, const std::string& port) {
  // Socket inode numbers of the process's open descriptors: "socket:[12345]" loses its 8-character
  // prefix and the closing ']', giving "12345".
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(fd.path(), link_ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  char hexPort[8];
  // /proc/net/tcp shows ports as four upper-case hex digits; port 8080, for example, becomes
  // "1F90".
  std::snprintf(hexPort, sizeof hexPort, "%04X", static_cast<unsigned>(std::atoi(port.c_str())));
  // The IPv4 table, read from the process's own view; the first line is the column heading.
  std::istringstream table(ReadFile("/proc/" + std::to_string(pid) + "/net/tcp"));
  std::string line;
  std::getline(table, line);  // heading
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State 01 is an established connection. The remote field is address:port, and the inode match
    // keeps the connection to one that this process holds.
    if (state == "01" && remote.substr(remote.find(':') + 1) == hexPort &&
        std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
      return true;
    }
  }
  return false;
}

// Starts the station, waits, measures, ends it. False when it did not keep running.
bool MeasureRun(const Options& o, const fs::path& root, const std::string& serverPort,
                const std::vector<std::string>& args, const char* label) {
  // The station runs from the copied program folder. Home, configuration, runtime and lock folders
  // all lie inside the temporary root, Qt draws offscreen, and the session bus points at a path
  // that main does not create.
  const fs::path program = root / "program";
  std::vector<std::string> argv{(program / "halvorix-paging").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::map<std::string, std::string> env{
      {"QT_QPA_PLATFORM", "offscreen"},
      {"HOME", (root / "home").string()},
      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"HX_GLOBAL_LOCK_DIR", (root / "runtime").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
  };
  // One output file per label, so the second run does not overwrite the first one's output.
  Child station(argv, env, root / (std::string("station-") + label + ".out"));
  std::this_thread::sleep_for(std::chrono::seconds(o.settleSeconds));
  if (!station.Running()) {
    std::fprintf(stderr, "idle_bench: the station ended during the settling time; its output:\n%s\n",
                 ReadFile(root / (std::string("station-") + label + ".out")).c_str());
    return false;
  }
  if (!ConnectedTo(station.pid(), serverPort)) {
    std::fprintf(stderr, "idle_bench: the station is not connected to the stand-in server after %d s\n",
                 o.settleSeconds);
    return false;
  }
  // Clock ticks per second, to turn utime and stime into seconds.
  const long hz = sysconf(_SC_CLK_TCK);
  const auto before = SampleThreads(station.pid());
  const unsigned long long ticksBefore = ProcessTicks(station.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
  const auto after = SampleThreads(station.pid());
  const unsigned long long ticksAfter = ProcessTicks(station.pid());
  // The real elapsed time, not o.seconds, divides the counts, since sampling and the sleep's
  // overshoot add to the window.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Checked again after the window, so the figures are only printed when they cover the connected
  // state throughout.
  if (!station.Running() || !ConnectedTo(station.pid(), serverPort)) {
    std::fprintf(stderr, "idle_bench: the station ended or lost its connection while it was measured\n");
    return false;
  }

  std::printf("\n%s (%s, connected), %.0f s after %d s of settling:\n", label,
              args.empty() ? "window shown" : "started with startup", seconds, o.settleSeconds);
  // utime + stime are sampled at the clock tick (10 ms here): over a short window an idle thread reads
  // 0 or one tick. schedstat counts the time on a processor exactly; both are shown.
  std::printf("  %-8s %-16s %8s %10s %12s  %s\n", "tid", "thread", "CPU %", "exact %", "wake-ups/s", "waits in");
  double totalWakeups = 0;
  double totalExact = 0;
  for (const auto& [tid, a] : after) {
    const auto b = before.find(tid);
    // A thread that is new in the window has no earlier sample, so all its counts fall in the
    // window. Example: 3 ticks at 100 Hz over 60 s give 100 × 3 / 100 / 60 = 0.05 %.
    const unsigned long long ticks = b == before.end() ? a.ticks : a.ticks - b->second.ticks;
    const unsigned long long switches = b == before.end() ? a.switches : a.switches - b->second.switches;
    const double cpu = 100.0 * static_cast<double>(ticks) / static_cast<double>(hz) / seconds;
    const unsigned long long runNs = b == before.end() ? a.runNs : a.runNs - b->second.runNs;
    // 6,000,000 ns on a processor over 60 s gives 100 × 0.006 / 60 = 0.01 %.
    const double exact = 100.0 * static_cast<double>(runNs) / 1e9 / seconds;
    const double wakeups = static_cast<double>(switches) / seconds;
    totalWakeups += wakeups;
    totalExact += exact;
    std::printf("  %-8d %-16s %8.3f %10.3f %12.1f  %s%s\n", tid, a.name.c_str(), cpu, exact, wakeups, a.waitsIn.c_str(),
                tid == station.pid() ? " (main thread)" : b == before.end() ? " (new in the window)" : "");
  }
  // Threads that were gone by the end have no second sample, so they are only named.
  for (const auto& [tid, b] : before) {
    if (after.count(tid) == 0) std::printf("  %-8d %-16s ended during the window\n", tid, b.name.c_str());
  }
  // The process's tick count includes threads that ended in the window, which the per-thread sums
  // above leave out.
  const double cpuTotal = 100.0 * static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(hz) / seconds;
  std::printf("  %-25s %8.3f %10.3f %12.1f  (exact: threads alive at the end)\n", "whole process", cpuTotal,
              totalExact, totalWakeups);
  // Flushed so that each run's table is written before the next run starts.
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // mkdtemp replaces the XXXXXX in place, in the string's own buffer.
  std::string rootText = (fs::temp_directory_path() / "hx-idle-bench-XXXXXX").string();
  if (mkdtemp(rootText.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = rootText;
  // Objects are destroyed in reverse order, so the server below is stopped before this removes the
  // whole folder, on every return that comes after this point.
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{root};
  for (const char* sub : {"program", "home", "config"}) fs::create_directories(root / sub);
  ::mkdir((root / "runtime").c_str(), 0700);
  // A copy, not a link: the program's folder is the folder of the file that runs.
  std::error_code ec;
  fs::copy_file(o.station, root / "program" / "halvorix-paging", ec);
  if (ec) {
    std::fprintf(stderr, "idle_bench: cannot copy %s: %s\n", o.station.c_str(), ec.message().c_str());
    return 1;
  }

  // With port 0 the server picks free ports and writes them to its output as key-value pairs.
  Child server({o.server, "--bind", "127.0.0.1", "--config", o.serverConfig, "--tcp-port", "0", "--udp-port", "0"},
               {}, root / "server.out");
  std::string tcpPort, udpPort;
  // Rereads the output every 100 ms, for up to about 10 s, until both ports have appeared.
  for (int i = 0; i < 100 && (tcpPort.empty() || udpPort.empty()); ++i) {
    std::this_thread::sleep_for(100ms);
    std::istringstream out(ReadFile(root / "server.out"));
    for (std::string key, value; out >> key >> value;) {
      if (key == "tcp-port") tcpPort = value;
      if (key == "udp-port") udpPort = value;
    }
  }
  if (tcpPort.empty() || udpPort.empty() || !server.Running()) {
    std::fprintf(stderr, "idle_bench: the stand-in server did not start:\n%s\n", ReadFile(root / "server.out").c_str());
    return 1;
  }
  // The station's settings file, in the program folder next to the copy, pointed at the server's
  // ports, with CRLF line ends.
  std::ofstream(root / "program" / "halvorixpaging.ini", std::ios::binary)
      << "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" << tcpPort << "\r\nhalvorixudpport=" << udpPort << "\r\n";

  std::printf("idle_bench: %s against the stand-in server on 127.0.0.1:%s (%ld clock ticks a second)\n",
              o.station.c_str(), tcpPort.c_str(), sysconf(_SC_CLK_TCK));
  // The hidden run happens only when the shown run succeeds.
  const bool ok =
      MeasureRun(o, root, tcpPort, {}, "shown") && MeasureRun(o, root, tcpPort, {"startup"}, "hidden");
  return ok ? 0 : 1;
}
