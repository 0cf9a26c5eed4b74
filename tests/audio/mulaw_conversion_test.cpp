// Mu-law conversion: known codes, the block rules, and every 16-bit input against a G.711
// reference built from the standard's table of decision levels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/mulaw_conversion.h"

namespace {

std::vector<uint8_t> Pcm(std::initializer_list<int16_t> samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

// G.711 mu-law, from its encoding table: magnitudes on the 14-bit scale are cut at the decision levels
// of eight segments of sixteen steps each (the first step of segment 0 one unit wide, then steps of 2,
// 4, ... 256); the code is the number of levels at or below the magnitude, sent with the sign bit and
// all bits inverted. Levels are compared on the 16-bit scale (times 4).
class G711Reference {
 public:
  G711Reference() {
    int level = 1;
    int index = 0;
    for (int segment = 0; segment < 8; ++segment) {
      const int step = 2 << segment;
      for (int i = 0; i < 16; ++i) {
        levels_[index++] = level;
        level += step;
      }
      // Segment k ends at 2^(k+6) - 33 on the 14-bit scale; the next segment's first level lies one
      // of its own steps above that end.
      level = (64 << segment) - 33 + (4 << segment);
    }
  }

  uint8_t Encode(int16_t sample) const {
    const int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
    int code = 0;
    while (code < 128 && magnitude >= 4 * levels_[code]) ++code;
    if (code > 127) code = 127;
    const int sign = sample < 0 ? 0x80 : 0;
    return static_cast<uint8_t>(~(sign | code));
  }

  int Level(int i) const { return levels_[i]; }

 private:
  std::array<int, 128> levels_{};
};

TEST(MuLawConversion, KnownCodesAtTheSendersGain) {
  const std::vector<uint8_t> pcm = Pcm({0, -1, 32767, -32768});
  std::vector<uint8_t> out;
  EXPECT_EQ(4, hx::ConvertPCMToULaw(pcm.data(), static_cast<int32_t>(pcm.size()), out, 1.4));
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x7F, 0x80, 0x02}), out);
}

TEST(MuLawConversion, BlockSizes) {
  const std::vector<uint8_t> pcm = Pcm({1000, -1000, 5});
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_EQ(0, hx::ConvertPCMToULaw(pcm.data(), 0, out, 1.4));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, hx::ConvertPCMToULaw(pcm.data(), 1, out, 1.4));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, hx::ConvertPCMToULaw(pcm.data(), -4, out, 1.4));
  // An odd size: the last byte is not half a sample.
  EXPECT_EQ(2, hx::ConvertPCMToULaw(pcm.data(), 5, out, 1.0));
  EXPECT_EQ((std::vector<uint8_t>{hx::LinearToULaw(1000, 1.0), hx::LinearToULaw(-1000, 1.0)}), out);
}

TEST(MuLawConversion, ReferenceTableMatchesTheStandardsSegmentEnds) {
  const G711Reference ref;
  EXPECT_EQ(1, ref.Level(0));
  EXPECT_EQ(31, ref.Level(15));
  EXPECT_EQ(35, ref.Level(16));
  EXPECT_EQ(95, ref.Level(31));
  EXPECT_EQ(4063, ref.Level(111));
  EXPECT_EQ(8159, ref.Level(127));
}

TEST(MuLawConversion, EveryInputAtUnityGainMatchesG711) {
  const G711Reference ref;
  std::vector<uint8_t> pcm;
  for (int s = -32768; s <= 32767; ++s) {
    pcm.push_back(static_cast<uint8_t>(s & 0xFF));
    pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  std::vector<uint8_t> out;
  ASSERT_EQ(65536, hx::ConvertPCMToULaw(pcm.data(), static_cast<int32_t>(pcm.size()), out, 1.0));
  int mismatches = 0;
  for (int s = -32768; s <= 32767; ++s) {
    uint8_t expected = ref.Encode(static_cast<int16_t>(s));
    if (expected == 0x00) expected = 0x02;  // the one deliberate difference: no zero byte on the wire
    if (out[static_cast<std::size_t>(s + 32768)] != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "sample " << s << ": got " << int(out[static_cast<std::size_t>(s + 32768)]) << ", G.711 "
                    << int(expected);
    }
  }
  EXPECT_EQ(0, mismatches);
}

TEST(MuLawConversion, LoudInputSaturatesWithoutChangingSign) {
  for (int s = -32768; s <= 32767; s += 7) {
    const uint8_t code = hx::LinearToULaw(static_cast<int16_t>(s), 1.4);
    EXPECT_NE(0x00, code);
    const bool negative_code = (code & 0x80) == 0;  // the sign bit is inverted on the wire
    if (s * 1.4 <= -1.0) {
      EXPECT_TRUE(negative_code) << s;
    }
    if (s * 1.4 >= 1.0) {
      EXPECT_FALSE(negative_code) << s;
    }
  }
  EXPECT_EQ(0x80, hx::LinearToULaw(30000, 1.4));
  EXPECT_EQ(0x02, hx::LinearToULaw(-30000, 1.4));
  EXPECT_EQ(0x80, hx::LinearToULaw(32767, 1e12));  // any gain stays defined
}

}  // namespace
