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

double PageDurationMs(const std::string& path) {
  TMemoryStream file;
  if (!file.LoadFromFile(path)) return 0.0;
  const TMp3Len reader;
  if (!reader.GetFirstFrame(file)) return 0.0;
  double total = 0.0;
  for (;;) {
    // As the sender goes: past a damaged spot to the next confirmed frame, to the end of the audio.
    if (!reader.IsFrameHeader(file) && (file.Remaining() < 4 || !reader.FindNextFrame(file))) break;
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(file, duration, length);
    total += duration;
    file.Seek(length);
  }
  return total;
}

}  // namespace hx
