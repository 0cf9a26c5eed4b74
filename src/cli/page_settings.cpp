// Where halvorix-page takes its settings from (see page_settings.h).
#include "cli/page_settings.h"

#include "audio/page_file.h"
#include "cli/page_failure.h"
#include "cli/page_options.h"
#include "platform/ip_port.h"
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

void LoadPageSettings(const PageOptions& options) {
  SetDefaultSettings();
  const std::optional<std::string> file =
      ChooseSettingsFile(options.settings, DataFolderEnvFromProcess(), "./", &PageFileExists);
  if (file && !ReadIniSettingsFrom(*file)) throw PageFailure(kUsage, "no settings file " + *file);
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

}  // namespace hx::page
