// The real station program in a temporary program folder (see station_process.h).
#include "app/support/station_process.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace hxtest {

StationAccount::StationAccount(const std::filesystem::path& exe, std::filesystem::path lock_dir)
    : lock_dir_(std::move(lock_dir)) {
  // copy_file below does not create parent folders, so the program folder must exist first.
  std::filesystem::create_directories(ProgramFolder());
  // runtime is made apart from these with mkdir and mode 0700, because XDG_RUNTIME_DIR must be
  // private to its user. create_directories would apply the default permissions.
  for (const char* sub : {"home", "config"}) std::filesystem::create_directories(dir_.path() / sub);
  ::mkdir((dir_.path() / "runtime").c_str(), 0700);
  // A copy, not a link: the program's folder is the folder of the file that runs.
  std::filesystem::copy_file(exe, ProgramFolder() / "halvorix-paging");
}

void StationAccount::WriteIni(const std::string& address, uint16_t tcp_port, uint16_t udp_port) const {
  WriteFileBytes(IniPath(), "[Main]\r\nhalvorixip=" + address + "\r\nhalvorixport=" + std::to_string(tcp_port) +
                                "\r\nhalvorixudpport=" + std::to_string(udp_port) + "\r\n");
}

std::vector<std::filesystem::path> StationAccount::LogFiles() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error_code overload turns a logs folder that does not exist yet (before the program has
  // logged) into an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(ProgramFolder() / "logs", ec)) {
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  }
  // Files are sorted by full path, so their order follows the file names.
  std::sort(files.begin(), files.end());
  return files;
}

std::string StationAccount::LogText() const {
  std::string text;
  // Every call reads all log files again from disk, so text written since the last call is seen.
  for (const auto& file : LogFiles()) text += ReadFileBytes(file);
  return text;
}

bool StationAccount::LogReaches(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The log is checked before the deadline, so text already logged returns true at once. After
  // that it polls every 50 ms.
  while (LogText().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

StationAccount::EnvOverrides StationAccount::Environment(const std::string& display,
                                                        const EnvOverrides& overrides) const {
  EnvOverrides env{
      {"HOME", (dir_.path() / "home").string()},
      {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
      {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
      {"HX_GLOBAL_LOCK_DIR", lock_dir_.string()},
      // No desktop bus: nothing of the test's own session is reached.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string()},
      {"XAUTHORITY", std::nullopt},
  };
  // With no display, the toolkit runs offscreen and DISPLAY gets no value. With a display, it uses
  // xcb on that server.
  if (display.empty()) {
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["DISPLAY"] = std::nullopt;
  } else {
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = display;
    env["ASAN_OPTIONS"] = AsanOptionsForX11();
  }
  // Overrides go last, so a test can replace any entry above, QT_QPA_PLATFORM and DISPLAY
  // included.
  for (const auto& [name, value] : overrides) env[name] = value;
  return env;
}

std::unique_ptr<ChildProcess> StationAccount::Start(const std::vector<std::string>& args, const std::string& display,
                                                    const EnvOverrides& overrides) {
  std::vector<std::string> argv{(ProgramFolder() / "halvorix-paging").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const EnvOverrides env = Environment(display, overrides);
  // starts_ is raised before use, so the first start writes station-1.out. Each start of this
  // account gets its own output file.
  const std::string output = (dir_.path() / ("station-" + std::to_string(++starts_) + ".out")).string();
  return std::make_unique<ChildProcess>(argv, env, output);
}

std::optional<int> StopStation(ChildProcess& station, std::chrono::milliseconds timeout) {
  // SIGTERM is sent first, and the optional from WaitExit within `timeout` is returned.
  station.Signal(SIGTERM);
  return station.WaitExit(timeout);
}

}  // namespace hxtest
