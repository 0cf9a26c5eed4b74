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

// Sets the station's settings for this run: defaults, the chosen file, then the options. Logging is off
// whatever the file says: this program writes no log. Throws PageFailure(kUsage) for a named settings
// file that cannot be read, and for a server address or port that cannot be used.
void LoadPageSettings(const PageOptions& options);

}  // namespace hx::page
