// The level of a live page's input, for the level meter: the peak of each block on the capture side,
// handed to the window through atomics; the meter's scale and ballistics; the rule for a silent input.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace hx {

// The loudest sample of a block on the 16-bit scale (0-32768) and how many of its samples are at full
// scale.
struct TBlockPeak {
  uint32_t peak = 0;
  uint32_t full_scale = 0;
};

// 16-bit little-endian PCM (what the recording device delivers).
TBlockPeak PeakOfPcm(const uint8_t* pcm, std::size_t bytes);
// Mu-law codes as a live mu-law page sends them (after its gain), decoded as a receiver does: tells
// whether the gain clips what goes out. The top code of either sign (and 0x02, which goes out in place
// of the negative one) is where the conversion saturates: it counts as full scale.
TBlockPeak PeakOfULaw(const uint8_t* codes, std::size_t count);
// The decoded value of a mu-law code (G.711).
int32_t ULawToLinear(uint8_t code);

// dBFS of a peak: 0 for 32768, -infinity for 0.
double PeakDbfs(uint32_t peak);
// The meter's scale: -60 dBFS (and below) reads 0, 0 dBFS reads 100, linear in dB between.
int MeterValue(double dbfs);

// Filled by the one thread that hands a page its blocks, read by the window's timers: atomics only, so
// the capture never waits for a reader. Each block's peak goes into a small ring; each reader keeps its
// own place in it, so the Audio tab's meter and the recording options dialog both see every block.
class TInputLevel {
 public:
  struct TReading {
    uint32_t blocks = 0;  // blocks since the reader's last reading
    uint32_t peak = 0;
    uint32_t full_scale = 0;
  };
  // A reader's place: starts at the blocks that come after its first reading.
  struct TReader {
    bool started = false;
    uint64_t seen = 0;
  };
  void Add(const TBlockPeak& block) noexcept;
  // What came since the reader's last reading (at most the last kKept blocks: a reader that fell that far
  // behind has missed older blocks).
  TReading Read(TReader& reader) const noexcept;

  static constexpr uint32_t kKept = 63;

 private:
  // Entry n % 64 holds block n: peak in the high half, full-scale count in the low. The entry the writer
  // fills next is never read (kKept is one less than the ring).
  std::atomic<uint64_t> ring_[kKept + 1] = {};
  std::atomic<uint64_t> count_{0};
};

using LevelClock = std::chrono::steady_clock;

// What the meter draws from the readings: a bar that rises at once and falls at kFallPerSecond, a mark
// at the highest value of the last kHold, and the clipping colour while a reading of that time had
// more than kClipSamples samples at full scale.
struct TMeterShow {
  int value = 0;
  int hold = 0;
  bool clipping = false;
};

class TMeterBallistics {
 public:
  static constexpr int kFallPerSecond = 60;  // meter units: 36 dB a second
  static constexpr std::chrono::milliseconds kHold{1000};
  static constexpr uint32_t kClipSamples = 3;  // one full-scale sample is a peak, a few are clipping

  TMeterShow Next(LevelClock::time_point now, const TInputLevel::TReading& reading);
  void Reset() { *this = TMeterBallistics(); }

 private:
  TMeterShow shown_;
  LevelClock::time_point last_{};
  LevelClock::time_point hold_since_{};
  LevelClock::time_point clipped_at_{};
  bool started_ = false;
};

// A live input that stays below kQuietDbfs for kQuietLimit is silent (a muted or unplugged microphone);
// the first sound above it ends that. The page goes on either way.
class TSilenceWatch {
 public:
  static constexpr double kQuietDbfs = -50.0;
  static constexpr std::chrono::seconds kQuietLimit{5};
  enum class TChange { None, Began, Ended };

  explicit TSilenceWatch(LevelClock::time_point start) : quiet_since_(start) {}
  // The peak of what came in since the last call; a stretch with no blocks at all is quiet too.
  TChange Observe(LevelClock::time_point now, const TInputLevel::TReading& reading);
  bool Silent() const { return silent_; }

 private:
  LevelClock::time_point quiet_since_;
  bool silent_ = false;
};

}  // namespace hx
