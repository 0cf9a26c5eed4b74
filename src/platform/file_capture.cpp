// File-backed capture: loads the file, then hands out one polling interval of samples each time that
// much recording time has passed since Init, on an absolute schedule.
#include "platform/file_capture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hx {
namespace {

// The cast on p[3] keeps the shift by 24 in unsigned arithmetic, since a byte above 0x7F shifted
// into an int's sign bit would overflow.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Only the RIFF tag at offset 0 and the WAVE tag at offset 8 are checked; the RIFF size in bytes 4
// to 7 is not read.
bool LooksLikeWav(const std::vector<uint8_t>& file) {
  return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "WAVE", 4) == 0;
}

std::vector<uint8_t> ReadWavSamples(const std::vector<uint8_t>& file, int32_t sample_rate) {
  if (!LooksLikeWav(file)) throw CaptureError("Not a WAV file");
  bool format_ok = false;
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    const uint8_t* chunk = file.data() + pos;
    const std::size_t size = Le32(chunk + 4);
    const std::size_t body = pos + 8;
    // A chunk whose size runs past the end of the file is cut to what remains: a claimed 1000
    // bytes with 600 left gives 600.
    const std::size_t available = std::min(size, file.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (available < 16) throw CaptureError("WAV format chunk too short");
      const uint8_t* f = file.data() + body;
      const uint16_t tag = Le16(f);
      // Tag 1 is plain PCM and 0xFFFE the extensible form; the channel count sits at offset 2, the
      // rate at 4 and the bits per sample at 14.
      format_ok = (tag == 1 || tag == 0xFFFE) && Le16(f + 2) == 1 && Le32(f + 4) == static_cast<uint32_t>(sample_rate) &&
                  Le16(f + 14) == 16;
      if (!format_ok) throw CaptureError("WAV file is not 16-bit mono PCM at " + std::to_string(sample_rate) + " Hz");
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format_ok) throw CaptureError("WAV data before its format");
      // A data chunk that claims more than the file holds is cut to what is there.
      return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(body),
                                  file.begin() + static_cast<std::ptrdiff_t>(body + (available & ~std::size_t{1})));
    }
    // A chunk of size 3 is followed by one pad byte, so the next header starts at body plus 4.
    pos = body + size + (size & 1);  // chunks are padded to an even size
  }
  throw CaptureError("WAV file without data");
}

FileCapture::FileCapture(std::string path, int32_t sample_rate, bool loop, int32_t polling_interval_ms)
    : path_(std::move(path)), sample_rate_(sample_rate), loop_(loop),
      polling_interval_ms_(std::max<int32_t>(1, polling_interval_ms)) {}

void FileCapture::Init() {
  if (sample_rate_ <= 0) throw CaptureError("Bad sample rate");
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw CaptureError("Unable to open " + path_);
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Any file without the RIFF/WAVE tags is taken whole as raw samples.
  std::vector<uint8_t> samples = LooksLikeWav(file) ? ReadWavSamples(file, sample_rate_) : std::move(file);
  samples.resize(samples.size() & ~std::size_t{1});
  std::lock_guard<std::mutex> lock(mutex_);
  samples_ = std::move(samples);
  read_pos_ = 0;
  delivered_bytes_ = 0;
  // The clock starts only after the file is loaded, so loading time does not eat into the first
  // block's schedule.
  start_ = PaceClock::now();
}

std::size_t FileCapture::GetData(uint8_t* dest, std::size_t wanted) {
  std::unique_lock<std::mutex> lock(mutex_);
  // After Flush the samples are gone, so every later call returns 0.
  if (aborted_ || samples_.empty()) return 0;
  if (read_pos_ >= samples_.size()) {
    if (!loop_) return 0;
    read_pos_ = 0;
  }
  const std::size_t interval_bytes =
      std::max<std::size_t>(2, static_cast<std::size_t>(sample_rate_) * polling_interval_ms_ / 1000 * 2);
  const std::size_t count = std::min({interval_bytes, wanted & ~std::size_t{1}, samples_.size() - read_pos_});
  if (count == 0) return 0;
  // A block is there once its last sample has been "recorded".
  const double ready_ms = static_cast<double>(delivered_bytes_ + count) / 2.0 * 1000.0 / sample_rate_;
  // The predicate returns true only on Abort, and then nothing is copied.
  if (wake_.wait_until(lock, Deadline(start_, ready_ms), [this] { return aborted_; })) return 0;
  std::memcpy(dest, samples_.data() + read_pos_, count);
  read_pos_ += count;
  // Not reset when the file loops, so the schedule stays absolute across repeats.
  delivered_bytes_ += count;
  return count;
}

void FileCapture::Flush() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.clear();
  samples_.shrink_to_fit();
}

void FileCapture::Abort() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the flag under the mutex means a GetData about to wait sees it either before waiting
    // or through the notify.
    aborted_ = true;
  }
  wake_.notify_all();
}

}  // namespace hx
