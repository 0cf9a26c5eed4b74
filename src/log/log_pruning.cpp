// Pruning of the log folder by time of last change. Names follow the local clock, which can be set
// back (a correction, the hour that repeats when daylight saving ends); the file system's times of
// change keep running forward, so they, not the names, tell which files are the newest.
#include "log/log_pruning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "log/file_def.h"
#include "log/log_writer.h"

namespace hx {

std::vector<TLogFileEntry> ListLogFiles(const std::string& folder, const std::string& ext) {
  std::vector<TLogFileEntry> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (!IsOwnLogFileName(name, ext)) continue;
    struct stat st {};
    // Folders named like log files are not logs and cannot be deleted as files.
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back(TLogFileEntry{name, st.st_mtim});
  }
  return entries;
}

void PruneLogFiles(THxLogWriter& writer, const TLogFolderLister& list) {
  const THLFileDef def = writer.FileDef();
  std::vector<TLogFileEntry> entries = list(def.path(), def.ext());
  // Oldest change first; equal times (the file system's clock is coarse) fall back to name order.
  std::sort(entries.begin(), entries.end(), [](const TLogFileEntry& a, const TLogFileEntry& b) {
    return std::tie(a.changed.tv_sec, a.changed.tv_nsec, a.name) <
           std::tie(b.changed.tv_sec, b.changed.tv_nsec, b.name);
  });
  // The current file counts but is never deleted, even when another program made it look old: the
  // oldest others go. The writer may have started a new file since the folder was read, so the writer
  // itself says, at each deletion, which file is current.
  std::size_t count = entries.size();
  for (const TLogFileEntry& entry : entries) {
    if (count <= def.SafegdgMax) break;
    if (writer.RemoveUnlessCurrent(entry.name)) --count;
  }
}

}  // namespace hx
