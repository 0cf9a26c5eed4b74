// Pruning of the log folder by time of last change. Names follow the local clock, which repeats an
// hour when daylight saving ends; times of change do not, so they, not the names, tell which files are
// the newest. A correction of the system clock sets both back: it leaves times of change in the future.
#include "log/log_pruning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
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
  // Read after the listing: a file written while the folder was read is not taken for one stamped
  // before the clock was set back.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A folder on a file server is stamped by the server's clock, which may run a little ahead of this
  // machine's: a file just written there has changed "in the future". Up to this far ahead a time is
  // taken as it stands (such a file is the newest); only a time further ahead was left by a clock that
  // has since been set back. (The files of a correction by less than that rank by their times until the
  // clock has caught up with them, at most those minutes.)
  constexpr time_t kServerClockAhead = 10 * 60;
  const auto inPast = [&now](const timespec& t) {
    return std::tie(t.tv_sec, t.tv_nsec) <= std::make_tuple(now.tv_sec + kServerClockAhead, now.tv_nsec);
  };
  // Oldest change first; equal times (the file system's clock is coarse) fall back to name order.
  // A change time later than that was stamped before the clock was set back (a correction of a wrong
  // clock): such a file ranks older than any changed in the past, so the runs written since the
  // correction are kept and the stale files go first, among themselves in the order of their times.
  // Once the clock passes their times they rank by them again; by then pruning has deleted them,
  // unless the folder never held more files than it keeps.
  std::sort(entries.begin(), entries.end(), [&inPast](const TLogFileEntry& a, const TLogFileEntry& b) {
    const bool aPast = inPast(a.changed);
    const bool bPast = inPast(b.changed);
    return std::tie(aPast, a.changed.tv_sec, a.changed.tv_nsec, a.name) <
           std::tie(bPast, b.changed.tv_sec, b.changed.tv_nsec, b.name);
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
