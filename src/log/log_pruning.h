// Pruning of the log folder: keeps the log's own files that changed last and never deletes the file the
// writer has open, even when the writer starts a new one while the folder is being pruned.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace hx {

class THxLogWriter;

// One of the log's own files: its name (without folder) and when it last changed.
struct TLogFileEntry {
  std::string name;
  timespec changed{};
};

// Reads the log's own files of a folder whose names end in `ext`.
using TLogFolderLister = std::function<std::vector<TLogFileEntry>(const std::string& folder, const std::string& ext)>;

// The regular files of `folder` that bear the log's own names (IsOwnLogFileName), with their times of
// last change. Files of other names (an operator's notes) are not listed.
std::vector<TLogFileEntry> ListLogFiles(const std::string& folder, const std::string& ext);

// Deletes the log files of the writer's folder that changed longest ago, beyond the number it keeps.
// Whether a name is the writer's current file is decided at the moment of its deletion, not when the
// folder was read.
void PruneLogFiles(THxLogWriter& writer, const TLogFolderLister& list = ListLogFiles);

}  // namespace hx
