// Where the program keeps its own files (settings, logs, notification bitmaps): its program folder
// when that is a writable portable copy, otherwise a per-user data folder.
#pragma once

#include <string>

namespace hx {

inline constexpr const char* kDataFolderName = "halvorix-paging";

// The parts of the environment the choice reads.
struct TDataFolderEnv {
  std::string xdg_data_home;  // $XDG_DATA_HOME; ignored unless absolute
  std::string home;           // $HOME, or the account's home folder when HOME is unset
};

// Facts about the program folder, found on disk by the functions below.
struct TProgramFolderFacts {
  bool writable = false;   // IsWritableFolder
  bool installed = false;  // IsInstalledProgramFolder
};

// $XDG_DATA_HOME/halvorix-paging/, or $HOME/.local/share/halvorix-paging/; empty when neither gives
// an absolute folder.
std::string PerUserDataFolder(const TDataFolderEnv& env);

// The folder (ending in "/") for the program's own files. A portable copy (writable and not installed)
// keeps them beside itself; an installed or read-only copy uses the per-user folder. With no per-user
// folder to go to, the program folder stays, and writing there fails as it would have.
std::string ChooseDataFolder(const std::string& program_folder, const TProgramFolderFacts& facts,
                             const TDataFolderEnv& env);

// True when this process may create files in `folder`.
bool IsWritableFolder(const std::string& folder);
// True when `program_folder` is the bin/ folder of an installed layout: its prefix holds the desktop
// entry that installing lays out (<prefix>/share/applications/halvorix-paging.desktop).
bool IsInstalledProgramFolder(const std::string& program_folder);

// The process's own environment (HOME falls back to the account's entry in the password database).
TDataFolderEnv DataFolderEnvFromProcess();

// ChooseDataFolder for the running program: probes `program_folder`, and creates the per-user folder
// (and missing parents, mode 0700) when it is chosen. A folder that cannot be created is still
// returned: the settings file then reports "Unable to write to" its path, and the log stays off, as
// for a program folder that cannot be written. Never throws.
std::string PrepareDataFolder(const std::string& program_folder);

}  // namespace hx
