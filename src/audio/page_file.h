// A file page's file before it is sent: whether the path names a file at all (the test the window and
// the command line make before asking the server for a page), and how long the page will play.
#pragma once

#include <string>

namespace hx {

// True only for a non-empty path naming an existing file that is not a folder.
bool PageFileExists(const std::string& path);

// The play time, in milliseconds, of the frames a file page sends of the file, walked as the sender walks
// it (first frame, then frame after frame, past damaged spots) and summed. 0 for a file that cannot be read or
// holds no frame.
double PageDurationMs(const std::string& path);

}  // namespace hx
