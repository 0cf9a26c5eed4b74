// The free space of a folder's file system, and replacing a file whole with the system's own reason
// when that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hx {

struct TFileSystemSpace {
  std::uint64_t available = 0;  // bytes an unprivileged writer may still use
  std::uint64_t total = 0;      // size of the file system in bytes
};

// None when the folder's file system cannot be asked (no such folder, no access).
std::optional<TFileSystemSpace> FileSystemSpace(const std::string& folder);

// Writes `bytes` to a temporary file in the folder of `path` and renames it over `path`, so the file
// is replaced whole or not at all (not synced: callers keep nothing they could not fetch again). Returns the system's reason for the step
// that failed ("No space left on device"), or nothing on success.
std::optional<std::string> ReplaceFileContents(const std::string& path, const std::string& bytes);

// Removes from `folder` the temporary files of ReplaceFileContents that a process ended between writing
// and renaming left behind (".hx-save-<pid>-<n>.tmp"); nothing else. Call it only while no replacement
// in that folder is under way. Returns how many were removed.
std::size_t RemoveReplacementLeftovers(const std::string& folder);

}  // namespace hx
