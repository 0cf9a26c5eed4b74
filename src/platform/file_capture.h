// A capture input that plays a file (raw 16-bit little-endian mono, or a WAV file of that format) at
// real time, as if a device were recording it: for tests and benchmarks without a sound card.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture_input.h"
#include "platform/pacing.h"

namespace hx {

class FileCapture final : public CaptureInput {
 public:
  // A WAV file must be 16-bit PCM mono at sample_rate; any other file is taken as raw samples. With
  // `loop` the file starts again at its end, otherwise the input ends there.
  FileCapture(std::string path, int32_t sample_rate, bool loop = false, int32_t polling_interval_ms = 20);

  void Init() override;  // loads the file; the recording clock starts here
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override;
  void Flush() noexcept override;
  void Abort() noexcept override;

 private:
  const std::string path_;
  const int32_t sample_rate_;
  const bool loop_;
  const int32_t polling_interval_ms_;
  std::vector<uint8_t> samples_;
  std::size_t read_pos_ = 0;      // within samples_
  uint64_t delivered_bytes_ = 0;  // since Init, across loops: the recording clock's position
  PaceClock::time_point start_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool aborted_ = false;
};

// The 16-bit mono samples of a WAV file's data chunk; throws CaptureError when the file is not such a
// WAV file at that rate. Exposed for tests.
std::vector<uint8_t> ReadWavSamples(const std::vector<uint8_t>& file, int32_t sample_rate);
bool LooksLikeWav(const std::vector<uint8_t>& file);

}  // namespace hx
