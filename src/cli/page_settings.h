// Where halvorix-page takes its server, ports and the rest from: the station's settings file, read and
// never written, under the command line's options.
#pragma once

#include <optional>
#include <string>

#include "platform/data_folder.h"

namespace hx::page {

struct PageOptions;

// The settings file to read: the one named on the command line; else the per-user file of an installed
// station when it exists; else halvorixpaging.ini in `current_folder` when it exists; else none (the
// defaults stand). `exists` tells whether a file is there (injected for tests).
std::optional<std::string> ChooseSettingsFile(const std::optional<std::string>& named, const TDataFolderEnv& env,
                                              const std::string& current_folder, bool (*exists)(const std::string&));

// Whether anything is at `path` (a file, a folder, a broken link), readable or not.
bool SettingsFileThere(const std::string& path);

// Sets the station's settings for this run: defaults, the chosen file, then the options. Logging is off
// whatever the file says: this program writes no log. Throws PageFailure(kUsage) for a chosen settings
// file that cannot be read (with the system's reason), and for a server address or port that cannot be
// used. A number the run uses whose text does not convert is named in a warning on stderr; the
// station's default stands, as in the station.
void LoadPageSettings(const PageOptions& options);

}  // namespace hx::page
