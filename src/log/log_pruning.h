// Pruning of the log folder: keeps the newest log files by name and never deletes the file the writer
// has open, even when the writer starts a new one while the folder is being pruned.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hx {

class THxLogWriter;

// Reads the names (without folder) of the log files in a folder.
using TLogFolderLister = std::function<std::vector<std::string>(const std::string& folder)>;

// The regular files of `folder` whose names end in ".log" (any case).
std::vector<std::string> ListLogFiles(const std::string& folder);

// Deletes the oldest log files of the writer's folder beyond the number it keeps. Whether a name is
// the writer's current file is decided at the moment of its deletion, not when the folder was read.
void PruneLogFiles(THxLogWriter& writer, const TLogFolderLister& list = ListLogFiles);

}  // namespace hx
