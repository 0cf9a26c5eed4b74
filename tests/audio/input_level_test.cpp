// The input level: peaks of PCM and mu-law blocks on the meter's scale, the hand-over of readings, the
// meter's ballistics, and the silence rule on a stepped clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/input_level.h"
#include "audio/mulaw_conversion.h"
#include "audio/support/audio_test_support.h"

namespace {

using namespace std::chrono_literals;

std::string Pcm(std::initializer_list<int16_t> samples) {
  std::string raw;
  for (int16_t s : samples) {
    raw.push_back(static_cast<char>(s & 0xFF));
    raw.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return raw;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// As a live mu-law page converts what it captured.
std::string ULaw(const std::string& pcm) {
  std::vector<uint8_t> codes;
  hx::ConvertPCMToULaw(pcm.data(), static_cast<int32_t>(pcm.size()), codes, 1.4);
  return std::string(codes.begin(), codes.end());
}

struct LevelCase {
  const char* name;
  bool ulaw;         // the block as mu-law codes, else 16-bit PCM
  std::string block;  // PCM (converted to mu-law when `ulaw`)
  double dbfs;       // expected peak, within 0.5 dB (-100: silence)
  int meter;         // expected meter value, within 1
  uint32_t full_scale;
};

TEST(InputLevel, APeakIsMeasuredOnTheMetersScaleForEitherMode) {
  const int kMinus6 = static_cast<int>(std::lround(32768 * std::pow(10.0, -6.0 / 20)));
  const std::vector<LevelCase> cases = {
      {"silence", false, std::string(1000, '\0'), -100, 0, 0},
      {"a -6 dBFS sine (MP3 encoder input, 44.1 kHz)", false, hxtest::MakeTone(44100, 0.02, 1000, kMinus6), -6, 90, 0},
      {"a -40 dBFS sine", false, hxtest::MakeTone(8000, 0.1, 1000, 328), -40, 33, 0},
      {"below the scale: -70 dBFS", false, hxtest::MakeTone(8000, 0.1, 1000, 10), -70, 0, 0},
      {"full scale", false, Pcm({32767, -32768, 32767, -32768}), 0, 100, 4},
      {"a single clipped sample in silence", false, Pcm({0, 0, -32768, 0, 0}), 0, 100, 1},
      {"mu-law: silence", true, std::string(1000, '\0'), -100, 0, 0},
      // The page's gain of 1.4 lifts the sine by 2.9 dB; mu-law steps cost a few tenths.
      {"mu-law: a -6 dBFS sine", true, hxtest::MakeTone(8000, 0.1, 1000, kMinus6), -3.1, 95, 0},
      {"mu-law: full scale", true, Pcm({32767, -32768, 30000, -30000}), -0.17, 100, 4},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = c.ulaw ? ULaw(c.block) : c.block;
    const hx::TBlockPeak peak =
        c.ulaw ? hx::PeakOfULaw(Bytes(block), block.size()) : hx::PeakOfPcm(Bytes(block), block.size());
    const double dbfs = hx::PeakDbfs(peak.peak);
    if (c.dbfs <= -100) {
      EXPECT_TRUE(std::isinf(dbfs) && dbfs < 0) << dbfs;
    } else {
      EXPECT_NEAR(c.dbfs, dbfs, 0.5);
    }
    EXPECT_NEAR(c.meter, hx::MeterValue(dbfs), 1);
    EXPECT_EQ(c.full_scale, peak.full_scale);
  }
}

TEST(InputLevel, TheScaleRunsLinearlyFromMinus60To0AndIsClamped) {
  const std::vector<std::pair<double, int>> points = {
      {-INFINITY, 0}, {NAN, 0}, {-120, 0}, {-60, 0}, {-59, 2}, {-30, 50}, {-6, 90}, {0, 100}, {3, 100}};
  for (const auto& [dbfs, value] : points) EXPECT_EQ(value, hx::MeterValue(dbfs)) << dbfs;
}

TEST(InputLevel, MuLawCodesDecodeAsTheStandardDecoderDoes) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(hxtest::ULawToLinear(static_cast<uint8_t>(code)), hx::ULawToLinear(static_cast<uint8_t>(code))) << code;
  }
}

TEST(InputLevel, EachReaderSeesThePeakOfEveryBlockSinceItsLastReading) {
  hx::TInputLevel level;
  hx::TInputLevel::TReader window;
  hx::TInputLevel::TReader dialog;
  level.Add({30000, 9});
  EXPECT_EQ(0u, level.Read(window).blocks) << "a reader starts with the blocks after its first reading";
  EXPECT_EQ(0u, level.Read(dialog).blocks);
  level.Add({1000, 0});
  level.Add({20000, 2});
  level.Add({500, 3});
  for (hx::TInputLevel::TReader* reader : {&window, &dialog}) {
    const hx::TInputLevel::TReading reading = level.Read(*reader);
    EXPECT_EQ(3u, reading.blocks) << "one reader takes nothing from another";
    EXPECT_EQ(20000u, reading.peak);
    EXPECT_EQ(5u, reading.full_scale);
    const hx::TInputLevel::TReading next = level.Read(*reader);
    EXPECT_EQ(0u, next.blocks);
    EXPECT_EQ(0u, next.peak) << "each reading starts afresh";
  }
  // A reader far behind sees the newest blocks the ring keeps.
  level.Add({32768, 0});
  for (uint32_t i = 0; i < hx::TInputLevel::kKept; ++i) level.Add({100, 1});
  const hx::TInputLevel::TReading late = level.Read(window);
  EXPECT_EQ(hx::TInputLevel::kKept + 1, late.blocks);
  EXPECT_EQ(100u, late.peak);
  EXPECT_EQ(hx::TInputLevel::kKept, late.full_scale);
}

hx::TInputLevel::TReading Reading(double dbfs, uint32_t full_scale = 0) {
  return {1, static_cast<uint32_t>(std::lround(32768 * std::pow(10.0, dbfs / 20))), full_scale};
}

TEST(InputLevel, TheMeterRisesAtOnceFallsSmoothlyHoldsItsPeakAndShowsClipping) {
  hx::TMeterBallistics meter;
  const hx::LevelClock::time_point t0{std::chrono::seconds(100)};
  hx::TMeterShow show = meter.Next(t0, Reading(-6));
  EXPECT_EQ(90, show.value);
  EXPECT_EQ(90, show.hold);
  // 100 ms later the input is quiet: the bar falls by 6 units, the mark stays.
  show = meter.Next(t0 + 100ms, Reading(-60));
  EXPECT_EQ(84, show.value);
  EXPECT_EQ(90, show.hold);
  show = meter.Next(t0 + 900ms, Reading(-60));
  EXPECT_EQ(90, show.hold) << "held for a second";
  show = meter.Next(t0 + 1100ms, Reading(-60));
  EXPECT_EQ(0, show.hold) << "then it follows the input";
  EXPECT_EQ(24, show.value);
  EXPECT_FALSE(show.clipping);
  // One sample at full scale is a peak; more than a few are clipping, shown for the hold time.
  EXPECT_FALSE(meter.Next(t0 + 1200ms, Reading(0, 1)).clipping);
  EXPECT_TRUE(meter.Next(t0 + 1300ms, Reading(0, 4)).clipping);
  EXPECT_TRUE(meter.Next(t0 + 2200ms, Reading(-20)).clipping);
  EXPECT_FALSE(meter.Next(t0 + 2400ms, Reading(-20)).clipping);
}

TEST(InputLevel, FiveSecondsOfQuietMakeASilentInputAndSoundEndsIt) {
  using Change = hx::TSilenceWatch::TChange;
  const hx::LevelClock::time_point t0{std::chrono::seconds(100)};
  hx::TSilenceWatch watch(t0);
  const hx::TInputLevel::TReading none{};
  // Quiet from the start: a reading every 100 ms, some with no block at all.
  for (auto t = 100ms; t < 4900ms; t += 100ms) {
    ASSERT_EQ(Change::None, watch.Observe(t0 + t, t.count() % 300 == 0 ? none : Reading(-55))) << t.count();
  }
  EXPECT_EQ(Change::None, watch.Observe(t0 + 4900ms, Reading(-51))) << "4.9 s: no word yet";
  EXPECT_FALSE(watch.Silent());
  EXPECT_EQ(Change::Began, watch.Observe(t0 + 5000ms, Reading(-70))) << "5 s: the word";
  EXPECT_TRUE(watch.Silent());
  EXPECT_EQ(Change::None, watch.Observe(t0 + 9000ms, none)) << "said once";
  EXPECT_EQ(Change::Ended, watch.Observe(t0 + 9100ms, Reading(-49))) << "sound: gone";
  EXPECT_FALSE(watch.Silent());
  // Sound restarts the count: quiet for another 4.9 s says nothing, 5 s says it again.
  EXPECT_EQ(Change::None, watch.Observe(t0 + 14000ms, Reading(-80)));
  EXPECT_EQ(Change::Began, watch.Observe(t0 + 14100ms, Reading(-80)));
}

}  // namespace
