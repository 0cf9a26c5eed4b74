// The MPEG frame reader on hand-built bytes: the header test, the frame arithmetic with its worked
// examples, and the search for the first audio frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mp3_len.h"
#include "audio/support/audio_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame: its 4 header bytes, then filler that holds no sync pattern, `length` bytes in all.
Bytes Frame(Bytes header, std::size_t length) {
  header.resize(length, 0x55);
  return header;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kMpeg1L3_128_44k = {0xFF, 0xFB, 0x90, 0xC4};         // 417 bytes
const Bytes kMpeg1L3_128_44k_Padded = {0xFF, 0xFB, 0x92, 0xC4};  // 418 bytes
const Bytes kMpeg2L3_64_22k = {0xFF, 0xF3, 0x80, 0xC4};          // 208 bytes

struct FrameInfo {
  double duration;
  int32_t length;
};

FrameInfo InfoAt(const Bytes& bytes) {
  hx::TMemoryStream stream(bytes);
  FrameInfo info{};
  hx::TMp3Len().GetFrameInfo(stream, info.duration, info.length);
  EXPECT_EQ(0, stream.Position());
  return info;
}

TEST(Mp3Len, KnownFrameSizesAndDurations) {
  const FrameInfo plain = InfoAt(kMpeg1L3_128_44k);
  EXPECT_EQ(417, plain.length);
  EXPECT_NEAR(26.1224, plain.duration, 1e-4);
  const FrameInfo padded = InfoAt(kMpeg1L3_128_44k_Padded);
  EXPECT_EQ(418, padded.length);
  EXPECT_NEAR(26.1224, padded.duration, 1e-4) << "the padding byte adds no play time";
  const FrameInfo mpeg2 = InfoAt(kMpeg2L3_64_22k);
  EXPECT_EQ(208, mpeg2.length);
  EXPECT_NEAR(26.1224, mpeg2.duration, 1e-4);
}

TEST(Mp3Len, LayerOneLengthsCountWholeSlots) {
  // MPEG-1 Layer I, 32 kbit/s, 44100 Hz: 12 x 32000 / 44100 = 8.7 slots -> 8 slots of 4 bytes.
  EXPECT_EQ(32, InfoAt({0xFF, 0xFF, 0x10, 0xC4}).length);
  EXPECT_EQ(36, InfoAt({0xFF, 0xFF, 0x12, 0xC4}).length);  // padded: one slot more
  // At 48000 Hz the slot count is whole: 12 x 32000 / 48000 = 8.
  EXPECT_EQ(32, InfoAt({0xFF, 0xFF, 0x14, 0xC4}).length);
  // Two such 44.1 kHz frames in a row are found.
  hx::TMemoryStream stream(Join({Frame({0xFF, 0xFF, 0x10, 0xC4}, 32), Frame({0xFF, 0xFF, 0x10, 0xC4}, 32)}));
  EXPECT_TRUE(hx::TMp3Len().GetFirstFrame(stream));
  EXPECT_EQ(0, stream.Position());
}

struct HeaderCase {
  const char* name;
  Bytes bytes;
  bool header;
};

class Mp3HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(Mp3HeaderTest, IsFrameHeader) {
  hx::TMemoryStream stream(GetParam().bytes);
  EXPECT_EQ(GetParam().header, hx::TMp3Len().IsFrameHeader(stream));
  EXPECT_EQ(0, stream.Position());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, Mp3HeaderTest,
    testing::Values(HeaderCase{"Valid", {0xFF, 0xFB, 0x90, 0xC4}, true},
                    HeaderCase{"AnyModeAndCopyBits", {0xFF, 0xFA, 0x93, 0x3D}, true},
                    HeaderCase{"NoSyncByte", {0xFE, 0xFB, 0x90, 0xC4}, false},
                    HeaderCase{"ShortSync", {0xFF, 0xDB, 0x90, 0xC4}, false},
                    HeaderCase{"ReservedVersion", {0xFF, 0xEB, 0x90, 0xC4}, false},
                    HeaderCase{"ReservedLayer", {0xFF, 0xF9, 0x90, 0xC4}, false},
                    HeaderCase{"BadBitrate", {0xFF, 0xFB, 0xF0, 0xC4}, false},
                    HeaderCase{"FreeFormat", {0xFF, 0xFB, 0x00, 0xC4}, false},
                    HeaderCase{"ReservedSampleRate", {0xFF, 0xFB, 0x9C, 0xC4}, false},
                    HeaderCase{"ReservedEmphasis", {0xFF, 0xFB, 0x90, 0xC6}, false},
                    HeaderCase{"FewerThanFourBytes", {0xFF, 0xFB, 0x90}, false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(Mp3Len, TablesByVersionAndLayer) {
  const hx::TMp3Len reader;
  hx::TMp3FrameHeader h;
  hx::TMemoryStream mpeg25(Bytes{0xFF, 0xE3, 0x28, 0xC4});  // MPEG-2.5 Layer III, index 2 -> 16 kbit/s, 8000 Hz
  reader.DecodeHeader(mpeg25, h);
  EXPECT_EQ(16, reader.GetBitrate(h));
  EXPECT_EQ(8000, reader.GetSampleRate(h));
  EXPECT_EQ(72, reader.GetFrameCoefficient(h));
  EXPECT_EQ(3, h.channel_mode);
  hx::TMemoryStream layer2(Bytes{0xFF, 0xFD, 0xEA, 0x04});  // MPEG-1 Layer II, 384 kbit/s, 32000 Hz, padded
  reader.DecodeHeader(layer2, h);
  EXPECT_EQ(384, reader.GetBitrate(h));
  EXPECT_EQ(32000, reader.GetSampleRate(h));
  EXPECT_EQ(144, reader.GetFrameCoefficient(h));
  EXPECT_EQ(1, reader.GetPaddingSize(h));
  EXPECT_FALSE(h.crc);
}

// Where GetFirstFrame leaves the stream, or -1 when it finds nothing.
int64_t FirstFrame(const Bytes& bytes) {
  hx::TMemoryStream stream(bytes);
  return hx::TMp3Len().GetFirstFrame(stream) ? stream.Position() : -1;
}

// A Layer III frame whose side information (17 bytes for MPEG-1 mono) is followed by `tag`.
Bytes TaggedFrame(const Bytes& header, std::size_t length, const char* tag, std::size_t side_info) {
  Bytes frame = Frame(header, length);
  std::memcpy(frame.data() + 4 + side_info, tag, 4);
  return frame;
}

TEST(Mp3Len, FirstFrameSearch) {
  const Bytes a = Frame(kMpeg1L3_128_44k, 417);
  const Bytes junk = {0x00, 0x12, 0xFF, 0xFB, 0x90, 0xC4, 0x49, 0x44};  // a false sync at offset 2
  EXPECT_EQ(-1, FirstFrame({}));
  EXPECT_EQ(-1, FirstFrame({0xFF, 0xFB, 0x90}));
  EXPECT_EQ(-1, FirstFrame(a)) << "a frame with no header after it is not accepted";
  EXPECT_EQ(0, FirstFrame(Join({a, a})));
  EXPECT_EQ(8, FirstFrame(Join({junk, a, a})));
  // Free format has no computable length and is never recognised.
  EXPECT_EQ(-1, FirstFrame(Join({Frame({0xFF, 0xFB, 0x00, 0xC4}, 417), Frame({0xFF, 0xFB, 0x00, 0xC4}, 417)})));
}

TEST(Mp3Len, XingAndInfoFramesArePassedOver) {
  const Bytes a = Frame(kMpeg1L3_128_44k, 417);
  EXPECT_EQ(417, FirstFrame(Join({TaggedFrame(kMpeg1L3_128_44k, 417, "Xing", 17), a, a})));
  EXPECT_EQ(417, FirstFrame(Join({TaggedFrame(kMpeg1L3_128_44k, 417, "Info", 17), a, a})));
  // Stereo MPEG-1 (32 bytes of side information) and mono MPEG-2 (9 bytes).
  const Bytes stereo = {0xFF, 0xFB, 0x90, 0x44};
  EXPECT_EQ(417, FirstFrame(Join({TaggedFrame(stereo, 417, "Info", 32), Frame(stereo, 417)})));
  const Bytes m2 = Frame(kMpeg2L3_64_22k, 208);
  EXPECT_EQ(208, FirstFrame(Join({TaggedFrame(kMpeg2L3_64_22k, 208, "Xing", 9), m2, m2})));
  // The same letters anywhere else are audio data.
  EXPECT_EQ(0, FirstFrame(Join({TaggedFrame(kMpeg1L3_128_44k, 417, "Xing", 40), a})));
  EXPECT_EQ(0, FirstFrame(Join({TaggedFrame(kMpeg1L3_128_44k, 417, "Info", 9), a})));
}

TEST(Mp3Len, HeaderInsideATagCountsOnlyWithASecondHeaderAtItsLength) {
  const Bytes a = Frame(kMpeg1L3_128_44k, 417);
  // An ID3v2 tag of 20 bytes whose content starts like a header; nothing follows it at 417 bytes.
  Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20, 0xFF, 0xFB, 0x90, 0xC4};
  tag.resize(30, 0);
  EXPECT_EQ(30, FirstFrame(Join({tag, a, a})));
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Mp3Len, Id3v2TagSizes) {
  const struct {
    const char* name;
    Bytes head;
    int64_t size;
  } cases[] = {
      {"Version3", {'I', 'D', '3', 3, 0, 0x00, 0, 0, 0x02, 0x01}, 10 + 257},
      {"Version4WithFooter", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x02, 0x01}, 10 + 257 + 10},
      {"LargestSize", {'I', 'D', '3', 4, 0, 0x00, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0x0FFFFFFF},
      {"SizeNotSynchsafe", {'I', 'D', '3', 3, 0, 0x00, 0, 0, 0x02, 0x81}, 0},
      {"VersionFF", {'I', 'D', '3', 0xFF, 0, 0x00, 0, 0, 0x02, 0x01}, 0},
      {"NoTag", {'I', 'D', '4', 3, 0, 0x00, 0, 0, 0x02, 0x01}, 0},
  };
  for (const auto& c : cases) {
    uint8_t head[10];
    std::memcpy(head, c.head.data(), sizeof head);
    EXPECT_EQ(c.size, hx::Id3v2TagSize(head)) << c.name;
  }
}

// A picture in a tag may hold two headers a frame apart (2 pictures of noise in 40 do): the first frame
// is looked for past the tags, taken by their declared sizes, never inside them.
TEST(Mp3Len, TagsInFrontArePassedByTheirDeclaredSizes) {
  const Bytes a = Frame(kMpeg1L3_128_44k, 417);
  const Bytes b = Frame(kMpeg2L3_64_22k, 208);
  const std::string frame_like = ToText(Join({a, a}));  // a chained pair, in the picture
  const Bytes v3 = ToBytes(hxtest::Id3v2TagWithPicture(frame_like));
  const Bytes v4_footer = ToBytes(hxtest::Id3v2TagWithPicture(frame_like, 4, 0x10));
  ASSERT_EQ("3DI", ToText(Bytes(v4_footer.end() - 10, v4_footer.end() - 7)));
  // Declared 1 MB: more than the file holds.
  Bytes past_end = v3;
  past_end[7] = 0x40;
  // A size byte with its top bit set: no tag, so its bytes are searched like any others.
  Bytes not_a_tag = v3;
  not_a_tag[9] = static_cast<uint8_t>(not_a_tag[9] | 0x80);
  const int64_t in_picture = 10 + 10 + 14;  // tag header, frame header, the picture's own header

  const struct {
    const char* name;
    Bytes bytes;
    int64_t first;
  } cases[] = {
      {"Tag", Join({v3, b, b}), static_cast<int64_t>(v3.size())},
      {"TwoTags", Join({v3, v4_footer, b, b}), static_cast<int64_t>(v3.size() + v4_footer.size())},
      {"TagWithFooter", Join({v4_footer, b, b}), static_cast<int64_t>(v4_footer.size())},
      {"JunkThenTag", Join({{0x00, 0x12, 0x34}, v3, b, b}), static_cast<int64_t>(3 + v3.size())},
      {"TagPastTheEnd", Join({past_end, b, b}), -1},
      {"NotATag", Join({not_a_tag, b, b}), in_picture},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, FirstFrame(c.bytes)) << c.name;
}

// A long search ends soon after its stop says so, at the file's start or past a damaged spot.
TEST(Mp3Len, ASearchEndsWhenItsStopSaysSo) {
  // 1 MB of headers 4 bytes apart: none stands where a frame would end.
  Bytes junk;
  for (int i = 0; i < 256 * 1024; ++i) junk.insert(junk.end(), kMpeg1L3_128_44k.begin(), kMpeg1L3_128_44k.end());
  const Bytes a = Frame(kMpeg1L3_128_44k_Padded, 418);
  const Bytes file = Join({junk, a, a});
  const hx::TMp3Len reader;
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first frame" : "past damage");
    hx::TMemoryStream stream(file);
    int asked = 0;
    const hx::TSearchStop stop = [&] { return ++asked >= 3; };
    EXPECT_FALSE(first ? reader.GetFirstFrame(stream, stop) : reader.FindNextFrame(stream, stop));
    EXPECT_EQ(3, asked);
    EXPECT_LT(stream.Position(), 64 * 1024) << "the search went on after its stop";
    // Without a stop the same search finds the frames.
    stream.SetPosition(0);
    EXPECT_TRUE(first ? reader.GetFirstFrame(stream, [] { return false; }) : reader.FindNextFrame(stream));
    EXPECT_EQ(static_cast<int64_t>(junk.size()), stream.Position());
  }
}

}  // namespace
