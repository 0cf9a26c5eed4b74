// A file page's file before it is sent: whether the path names a file at all (the test the window and
// the command line make before asking the server for a page), and how long the page will play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

// True only for a non-empty path naming an existing file that is not a folder.
bool PageFileExists(const std::string& path);

// The frames a file page of `bytes` sends, walked as the sender walks them (first frame, then frame after
// frame, past damaged spots), and their play time in milliseconds.
struct TPageFrames {
  std::size_t count = 0;
  double duration_ms = 0.0;
};
TPageFrames WalkPageFrames(const std::vector<uint8_t>& bytes);

// Whether a page of `bytes` would send MPEG audio: the sender finds its first frame in them (by its own
// rule, tags passed by their declared sizes), and from there frames in a row agree, as a decoder would
// want before taking the bytes for audio.
bool PageBytesHoldMpegAudio(const std::vector<uint8_t>& bytes);

}  // namespace hx
