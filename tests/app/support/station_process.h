// The real station program in a temporary program folder of its own: a copy of the binary, its own
// HOME, XDG_RUNTIME_DIR (0700), XDG_CONFIG_HOME and global lock folder, offscreen or on an X server.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hxtest {

// One account's side: its program folder and its private folders. Copies started from the same
// account share its session (its XDG_RUNTIME_DIR); every account shares `lock_dir`.
class StationAccount {
 public:
  // `exe`: the built program, copied into the program folder.
  StationAccount(const std::filesystem::path& exe, std::filesystem::path lock_dir);

  std::filesystem::path ProgramFolder() const { return dir_.path() / "prog"; }
  std::filesystem::path IniPath() const { return ProgramFolder() / "halvorixpaging.ini"; }
  // The settings file before the first start: only the server's address and ports.
  void WriteIni(const std::string& address, uint16_t tcp_port, uint16_t udp_port) const;
  // Every log file of the program folder, oldest first.
  std::vector<std::filesystem::path> LogFiles() const;
  std::string LogText() const;
  // Waits until the log holds `text`.
  bool LogReaches(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  using EnvOverrides = std::map<std::string, std::optional<std::string>>;
  // The environment the program starts with (`display` empty: offscreen), `overrides` applied last.
  EnvOverrides Environment(const std::string& display = "", const EnvOverrides& overrides = {}) const;
  // Starts the program with these arguments; `display` empty: offscreen.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args = {}, const std::string& display = "",
                                      const EnvOverrides& overrides = {});

 private:
  TempDir dir_;
  std::filesystem::path lock_dir_;
  int starts_ = 0;
};

// Stops a running station the way a desktop logout does and returns its exit status.
std::optional<int> StopStation(ChildProcess& station, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace hxtest
