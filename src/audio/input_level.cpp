// Peaks of PCM and mu-law blocks, their hand-over through atomics, the meter's scale and ballistics, and
// the silence rule.
#include "audio/input_level.h"

#include <algorithm>
#include <cmath>

namespace hx {
namespace {

constexpr uint32_t kFullScale = 32768;

}  // namespace

TBlockPeak PeakOfPcm(const uint8_t* pcm, std::size_t bytes) {
  TBlockPeak block;
  // Bytes are taken in pairs, so a trailing odd byte is ignored and an empty block returns peak 0.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | (pcm[i + 1] << 8)));
    // Widening before abs lets -32768 give 32768, which is why peaks run up to kFullScale.
    const auto magnitude = static_cast<uint32_t>(std::abs(static_cast<int32_t>(sample)));
    block.peak = std::max(block.peak, magnitude);
    // +32767 is the top of the positive half: as full as a sample gets.
    if (magnitude >= kFullScale - 1) ++block.full_scale;
  }
  return block;
}

// The code is inverted, bits 4-6 give the exponent and the low four bits the mantissa. For
// example, 0xFF becomes 0x00 and decodes to 0, while 0x80 becomes 0x7F with exponent 7, giving
// ((120 + 132) << 7) - 132 = 32124, positive.
int32_t ULawToLinear(uint8_t code) {
  const uint8_t u = static_cast<uint8_t>(~code);
  const int32_t exponent = (u >> 4) & 0x07;
  const int32_t magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return (u & 0x80) != 0 ? -magnitude : magnitude;
}

TBlockPeak PeakOfULaw(const uint8_t* codes, std::size_t count) {
  TBlockPeak block;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t code = codes[i];
    block.peak = std::max(block.peak, static_cast<uint32_t>(std::abs(ULawToLinear(code))));
    if ((code & 0x7F) == 0 || code == 0x02) ++block.full_scale;
  }
  return block;
}

double PeakDbfs(uint32_t peak) {
  if (peak == 0) return -INFINITY;
  return 20.0 * std::log10(static_cast<double>(peak) / kFullScale);
}

int MeterValue(double dbfs) {
  if (!(dbfs > -60.0)) return 0;  // also -infinity and NaN
  if (dbfs >= 0.0) return 100;
  // For example, -30 dBFS gives (30 * 100 / 60) = 50.
  return static_cast<int>(std::lround((dbfs + 60.0) * 100.0 / 60.0));
}

void TInputLevel::Add(const TBlockPeak& block) noexcept {
  const uint64_t n = count_.load(std::memory_order_relaxed);
  // The ring slot is n % 64, and the count is published only after the entry is stored.
  ring_[n % (kKept + 1)].store((static_cast<uint64_t>(block.peak) << 32) | block.full_scale, std::memory_order_relaxed);
  count_.store(n + 1, std::memory_order_release);
}

TInputLevel::TReading TInputLevel::Read(TReader& reader) const noexcept {
  const uint64_t count = count_.load(std::memory_order_acquire);
  TReading reading;
  // A first reading only marks the reader's place and reports nothing.
  if (!reader.started) {
    reader.started = true;
    reader.seen = count;
    return reading;
  }
  // For example, with seen 10 and count 100, reading starts at 37 (the oldest kept block), yet
  // blocks still reports 90.
  const uint64_t first = std::max(reader.seen, count > kKept ? count - kKept : 0);
  for (uint64_t n = first; n < count; ++n) {
    const uint64_t entry = ring_[n % (kKept + 1)].load(std::memory_order_relaxed);
    reading.peak = std::max(reading.peak, static_cast<uint32_t>(entry >> 32));
    reading.full_scale += static_cast<uint32_t>(entry);
  }
  reading.blocks = static_cast<uint32_t>(count - reader.seen);
  reader.seen = count;
  return reading;
}

TMeterShow TMeterBallistics::Next(LevelClock::time_point now, const TInputLevel::TReading& reading) {
  const int value = MeterValue(PeakDbfs(reading.peak));
  // On the first call nothing has elapsed, so the bar does not fall.
  const auto elapsed = started_ ? now - last_ : LevelClock::duration::zero();
  // For example, 500 ms gives 500 * 60 / 1000 = 30 meter units of fall.
  const auto fall = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                                     kFallPerSecond / 1000);
  // The bar rises at once and falls smoothly, so a word's peaks stay readable between readings.
  shown_.value = std::max(value, std::max(0, shown_.value - fall));
  // The mark moves to a new value at or above it, or to the current value once it has been held
  // for kHold.
  if (value >= shown_.hold || now - hold_since_ >= kHold) {
    shown_.hold = value;
    hold_since_ = now;
  }
  if (reading.full_scale > kClipSamples) clipped_at_ = now;
  // A default time point means no clipping has been seen yet.
  shown_.clipping = clipped_at_ != LevelClock::time_point{} && now - clipped_at_ < kHold;
  last_ = now;
  started_ = true;
  return shown_;
}

TSilenceWatch::TChange TSilenceWatch::Observe(LevelClock::time_point now, const TInputLevel::TReading& reading) {
  // A reading that is loud enough restarts the quiet stretch.
  if (reading.blocks > 0 && PeakDbfs(reading.peak) >= kQuietDbfs) {
    quiet_since_ = now;
    if (!silent_) return TChange::None;
    silent_ = false;
    return TChange::Ended;
  }
  // Silence is reported once, when the quiet stretch reaches kQuietLimit.
  if (silent_ || now - quiet_since_ < kQuietLimit) return TChange::None;
  silent_ = true;
  return TChange::Began;
}

}  // namespace hx
