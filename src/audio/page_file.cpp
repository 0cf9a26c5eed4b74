// A file page's file before it is sent (see page_file.h).
#include "audio/page_file.h"

#include <filesystem>
#include <system_error>

#include "audio/memory_stream.h"
#include "audio/mp3_len.h"

namespace hx {

bool PageFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

TPageFrames WalkPageFrames(const std::vector<uint8_t>& bytes) {
  TMemoryStream file(bytes);
  const TMp3Len reader;
  TPageFrames frames;
  if (!reader.GetFirstFrame(file)) return frames;
  for (;;) {
    // As the sender goes: past a damaged spot to the next confirmed frame, to the end of the audio.
    if (!reader.IsFrameHeader(file) && (file.Remaining() < 4 || !reader.FindNextFrame(file))) break;
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(file, duration, length);
    ++frames.count;
    frames.duration_ms += duration;
    file.Seek(length);
  }
  return frames;
}

bool PageBytesHoldMpegAudio(const std::vector<uint8_t>& bytes) {
  TMemoryStream file(bytes);
  const TMp3Len reader;
  return reader.GetFirstFrame(file) && AgreeingFramesFollow(file);
}

}  // namespace hx
