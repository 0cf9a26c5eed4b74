// Pruning of the log folder by name order, which is age order for date-time names.
#include "log/log_pruning.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "log/log_writer.h"

namespace hx {
namespace {

bool EndsWithLogExtension(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".log") == 0;
}

}  // namespace

std::vector<std::string> ListLogFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Folders named like log files are not logs and cannot be deleted as files.
    if (!it->is_regular_file(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (EndsWithLogExtension(name)) names.push_back(std::move(name));
  }
  return names;
}

void PruneLogFiles(THxLogWriter& writer, const TLogFolderLister& list) {
  const THLFileDef def = writer.FileDef();
  std::vector<std::string> names = list(def.path());
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  // The current file counts but is never deleted, even when its name sorts first (the clock was set
  // back): the oldest others go. The writer may have started a new file since the folder was read,
  // so the writer itself says, at each deletion, which file is current.
  std::size_t count = names.size();
  for (const std::string& name : names) {
    if (count <= def.SafegdgMax) break;
    if (writer.RemoveUnlessCurrent(name)) --count;
  }
}

}  // namespace hx
