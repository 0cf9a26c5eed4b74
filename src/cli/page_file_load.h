// A page's file, read once before the server is asked for anything: the bytes checked are the bytes sent,
// whatever happens to the file meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/page_file.h"

namespace hx::page {

struct PageFile {
  std::string path;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  TPageFrames frames;  // what the sender will send of them
};

// Reads the whole file and checks that a page of it sends MPEG audio. Throws PageFailure(kUsage) naming
// the fault: no file given, missing, a folder, not a regular file, unreadable (the system's reason), or
// not MPEG audio (by the sender's own rule for where the audio starts).
PageFile LoadPageFile(const std::string& path);

}  // namespace hx::page
