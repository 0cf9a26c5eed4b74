// Where halvorix-page takes its settings from (see page_settings.h).
#include "cli/page_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/page_failure.h"
#include "cli/page_options.h"
#include "platform/ip_port.h"
#include "platform/unique_fd.h"
#include "session/ini_file.h"
#include "session/settings.h"

namespace hx::page {

std::optional<std::string> ChooseSettingsFile(const std::optional<std::string>& named, const TDataFolderEnv& env,
                                              const std::string& current_folder,
                                              bool (*exists)(const std::string&)) {
  if (named) return named;
  // The per-user folder is the one an installed station keeps its settings in; a portable copy keeps
  // them beside itself, which is where a script run from that folder finds them.
  if (const std::string folder = PerUserDataFolder(env); !folder.empty()) {
    const std::string file = folder + kSettingsFileName;
    if (exists(file)) return file;
  }
  const std::string local = current_folder + kSettingsFileName;
  if (exists(local)) return local;
  return std::nullopt;
}

namespace {

// The whole file, or PageFailure(kUsage) naming it with the system's reason: a settings file that is
// there but cannot be read must not leave the run on the defaults (another UDP port, no server).
std::string ReadSettingsText(const std::string& path) {
  const auto failed = [&](int err) {
    return PageFailure(kUsage, "cannot read the settings file " + path + ": " + std::strerror(err));
  };
  const UniqueFd fd = MakeUniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw failed(errno);
  std::string text;
  char block[16384];
  for (;;) {
    const ssize_t got = read(fd.get().fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failed(errno);  // a folder says "Is a directory" here
    if (got == 0) return text;
    text.append(block, static_cast<std::size_t>(got));
  }
}

// Numbers this run uses whose text does not convert: the station puts its default in their place, and
// so does this run, but says so, once, on stderr.
void WarnOfUnusableNumbers(const std::string& path, const TIniFile& ini, const PageOptions& options) {
  struct Number {
    const char* key;
    bool overridden;
    int32_t standing;
  };
  const Number numbers[] = {{"halvorixport", options.port.has_value(), ServerPort.load()},
                            {"halvorixudpport", options.udp_port.has_value(), ServerUDPPort.load()}};
  for (const Number& n : numbers) {
    // A value never holds a line end, so this stands for "no such key".
    const std::string value = ini.ReadString("Main", n.key, "\n");
    if (n.overridden || value == "\n" || ParseIniInteger(value)) continue;
    std::cerr << "halvorix-page: warning: " << path << ": " << n.key << "=" << value
              << " is no number; the station's default " << n.standing << " stands\n";
  }
}

}  // namespace

void LoadPageSettings(const PageOptions& options) {
  SetDefaultSettings();
  const std::optional<std::string> file =
      ChooseSettingsFile(options.settings, DataFolderEnvFromProcess(), "./", &SettingsFileThere);
  if (file) {
    const TIniFile ini(ReadSettingsText(*file));
    ReadIniSettingsFrom(*file);
    WarnOfUnusableNumbers(*file, ini, options);
  }
  LoggingEnabled = false;

  if (options.server) ServerAddress = *options.server;
  if (options.port) ServerPort = *options.port;
  if (options.udp_port) ServerUDPPort = *options.udp_port;

  if (ServerAddress.Get().empty()) {
    throw PageFailure(kUsage, "no server address: give --server HOST, or set it in the station");
  }
  if (const int32_t port = ServerPort.load(); !IsIpPort(port)) {
    throw PageFailure(kUsage, "TCP port " + std::to_string(port) + " is outside 1-65535");
  }
}

bool SettingsFileThere(const std::string& path) {
  // Anything at the path counts, readable or not, so that an unreadable file is told rather than passed over.
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace hx::page
