// What the log benchmarks share: a log set up as the program sets its own up, writing into a folder.
#pragma once

#include <string>

#include "log/hx_log.h"

namespace hxbench {

// Safe file names, new files past 250,000 bytes, five kept: the program's own settings.
inline void UseProgramFileRules(hx::THxLog& log, const std::string& folder) {
  log.hlWriter().EditFileDef([&](hx::THLFileDef& def) {
    def.UseSafeFilenames = true;
    def.UseFileSizeLimit = true;
    def.SafegdgMax = 5;
    def.LogFileMaxSize = 250000;
    def.BuildSafeFileName();
    def.setPath(folder);
  });
}

}  // namespace hxbench
