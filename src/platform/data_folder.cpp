// The choice of the folder for settings, logs and notification bitmaps (see data_folder.h).
#include "platform/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace hx {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string AccountHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) return {};
  return result->pw_dir != nullptr ? result->pw_dir : "";
}

// mkdir -p with mode 0700 for every folder it creates; folders that exist are left as they are.
void CreateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

std::string PerUserDataFolder(const TDataFolderEnv& env) {
  // The base-directory rules ignore a relative XDG_DATA_HOME.
  if (!env.xdg_data_home.empty() && env.xdg_data_home.front() == '/') {
    return WithSlash(env.xdg_data_home) + kDataFolderName + "/";
  }
  if (!env.home.empty() && env.home.front() == '/') {
    return WithSlash(env.home) + ".local/share/" + kDataFolderName + "/";
  }
  return {};
}

std::string ChooseDataFolder(const std::string& program_folder, const TProgramFolderFacts& facts,
                             const TDataFolderEnv& env) {
  if (facts.writable && !facts.installed) return program_folder;
  const std::string per_user = PerUserDataFolder(env);
  return per_user.empty() ? program_folder : per_user;
}

bool IsWritableFolder(const std::string& folder) {
  // The permission check rather than a trial file: it takes the mode bits, ACLs and read-only mounts
  // into account for this process's effective ids, and leaves nothing behind in the folder. (The
  // superuser passes it on any writable mount, which is why an installed copy is told apart by its
  // layout, not by this test.) Creating a file needs write and search permission on the folder.
  if (folder.empty()) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool IsInstalledProgramFolder(const std::string& program_folder) {
  std::string trimmed = program_folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::filesystem::path folder(trimmed);
  if (folder.filename() != "bin") return false;
  const std::filesystem::path entry =
      folder.parent_path() / "share" / "applications" / (std::string(kDataFolderName) + ".desktop");
  std::error_code ec;
  return std::filesystem::is_regular_file(entry, ec);
}

TDataFolderEnv DataFolderEnvFromProcess() {
  TDataFolderEnv env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) env.xdg_data_home = xdg;
  const char* home = std::getenv("HOME");
  env.home = home != nullptr && home[0] != '\0' ? std::string(home) : AccountHome();
  return env;
}

std::string PrepareDataFolder(const std::string& program_folder) {
  try {
    const TProgramFolderFacts facts{IsWritableFolder(program_folder), IsInstalledProgramFolder(program_folder)};
    const std::string chosen = ChooseDataFolder(program_folder, facts, DataFolderEnvFromProcess());
    if (chosen != program_folder) CreateFolders(chosen);
    return chosen;
  } catch (...) {
    // Out of memory while building a path: the program folder, as before.
    return program_folder;
  }
}

}  // namespace hx
