// Fuzzes the MPEG frame reader as the file sender drives it: find the first audio frame past tags,
// junk and a Xing/Info frame, then walk frame by frame, going on past a spot without a header to the
// next confirmed frame until none follows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/mp3_len.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The longest frame any header can describe: Layer II/III at 384 kbit/s, 8 kHz (MPEG-2.5) with padding
// stays far below this; a frame length above it would be an arithmetic fault.
constexpr int32_t kLongestFrame = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  hx::TMemoryStream file(std::vector<uint8_t>(data, data + size));
  const hx::TMp3Len reader;
  if (!reader.GetFirstFrame(file)) return 0;
  Check(file.Position() >= 0 && file.Position() <= file.Size());

  std::vector<uint8_t> frame;
  for (;;) {
    if (!reader.IsFrameHeader(file)) {
      // Each search from a spot without a header ends further on, or ends the page.
      const int64_t at = file.Position();
      if (file.Remaining() < 4 || !reader.FindNextFrame(file)) break;
      Check(file.Position() > at && file.Position() <= file.Size());
      continue;
    }
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(file, duration, length);
    // A header the reader accepts always has a length and a play time, or the sender would spin.
    Check(length > 0 && length <= kLongestFrame);
    Check(std::isfinite(duration) && duration > 0 && duration < 1000);
    const int64_t before = file.Position();
    frame.assign(static_cast<std::size_t>(length), 0);
    file.Read(frame.data(), frame.size());
    Check(file.Position() > before);
  }
  return 0;
}
