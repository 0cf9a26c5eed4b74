// The MPEG frame reader against ffprobe (an independent reader) on real files made by the lame program
// and by ffmpeg: frame offsets, lengths and durations must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "audio/mp3_len.h"
#include "audio/support/audio_test_support.h"
#include "support/temp_dir.h"

namespace {

struct ReadFrame {
  int64_t pos;
  int32_t length;
  double duration;
};

// Frames as the file sender cuts them: from the first frame while a header follows.
std::vector<ReadFrame> ReadFrames(const std::string& bytes) {
  hx::TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const hx::TMp3Len reader;
  std::vector<ReadFrame> frames;
  if (!reader.GetFirstFrame(stream)) return frames;
  while (reader.IsFrameHeader(stream)) {
    ReadFrame f{stream.Position(), 0, 0};
    reader.GetFrameInfo(stream, f.duration, f.length);
    frames.push_back(f);
    stream.Seek(f.length);
  }
  return frames;
}

// Compares our frames with ffprobe's (which prints durations to the microsecond).
void ExpectSameFrames(const std::vector<ReadFrame>& ours, const std::vector<hxtest::ProbedFrame>& probed,
                      std::size_t count) {
  ASSERT_GE(ours.size(), count);
  ASSERT_GE(probed.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(probed[i].pos, ours[i].pos);
    EXPECT_EQ(probed[i].size, ours[i].length);
    EXPECT_NEAR(probed[i].duration_ms, ours[i].duration, 0.001);
  }
}

struct EncodeCase {
  const char* name;
  const char* encoder;  // command line after the input file, before the output file
  int input_rate;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Mp3FilesTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(Mp3FilesTest, FramesAgreeWithFfprobe) {
  const EncodeCase& c = GetParam();
  hxtest::TempDir dir;
  const auto raw = dir.path() / "in.raw";
  const auto mp3 = dir.path() / "out.mp3";
  hxtest::WriteFileBytes(raw, hxtest::MakeTone(c.input_rate, 1.0, 440, 8000));
  hxtest::RunCommand(std::string(c.encoder) + " " + hxtest::Quote(raw) + " " + hxtest::Quote(mp3));
  const std::string bytes = hxtest::ReadFileBytes(mp3);
  ASSERT_GT(bytes.size(), 1000u) << c.encoder;

  const std::vector<ReadFrame> ours = ReadFrames(bytes);
  const std::vector<hxtest::ProbedFrame> probed = hxtest::ProbeMp3Frames(mp3);
  ASSERT_EQ(probed.size(), ours.size());
  ExpectSameFrames(ours, probed, ours.size());
}

#define LAME "lame --quiet -r --bitwidth 16 --little-endian -m m "
INSTANTIATE_TEST_SUITE_P(
    Encodings, Mp3FilesTest,
    testing::Values(
        // ID3v2 in front, an Info frame first, a 128-byte ID3v1 tag at the end.
        EncodeCase{"Mpeg1_128k_44k_Tags", LAME "-s 44.1 -b 128 --add-id3v2 --tt Tone --ta Test", 44100},
        EncodeCase{"Mpeg1_320k_48k", LAME "-s 48 -b 320", 48000},
        EncodeCase{"Mpeg1_56k_32k_JointStereo", "lame --quiet -r --bitwidth 16 --little-endian -m j -s 32 -b 56",
                   32000},
        EncodeCase{"Mpeg2_64k_22k", LAME "-s 22.05 --resample 22.05 -b 64", 22050},
        EncodeCase{"Mpeg25_32k_11k", LAME "-s 11.025 --resample 11.025 -b 32", 11025},
        EncodeCase{"Mpeg25_16k_8k", LAME "-s 8 --resample 8 -b 16", 8000},
        // Variable bitrate: a Xing frame first, every frame its own length.
        EncodeCase{"Mpeg1_Vbr_44k", LAME "-s 44.1 -V 4 --add-id3v2 --tt Vbr", 44100},
        // Layer II from another encoder, with its own header choices.
        EncodeCase{"Mpeg1_LayerII_192k_48k",
                   "sh -c 'ffmpeg -v error -f s16le -ar 48000 -ac 1 -i \"$0\" -c:a mp2 -b:a 192k -f mp2 -y \"$1\"'",
                   48000}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(Mp3Files, ADamagedFrameIsPassedOverToTheNextFrame) {
  hxtest::TempDir dir;
  const auto raw = dir.path() / "in.raw";
  const auto mp3 = dir.path() / "out.mp3";
  hxtest::WriteFileBytes(raw, hxtest::MakeTone(44100, 1.0, 440, 8000));
  hxtest::RunCommand(LAME "-s 44.1 -b 128 --add-id3v2 --tt Tone " + hxtest::Quote(raw) + " " + hxtest::Quote(mp3));
  const std::string bytes = hxtest::ReadFileBytes(mp3);
  const std::vector<hxtest::ProbedFrame> intact = hxtest::ProbeMp3Frames(mp3);
  ASSERT_GT(intact.size(), 20u);

  // Break the sync of frame 10: its header is no header, so the next frame found is frame 11.
  std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
  damaged[static_cast<std::size_t>(intact[10].pos)] = 0x00;
  hx::TMemoryStream stream(std::move(damaged));
  stream.SetPosition(intact[10].pos);
  const hx::TMp3Len reader;
  ASSERT_FALSE(reader.IsFrameHeader(stream));
  ASSERT_TRUE(reader.FindNextFrame(stream));
  EXPECT_EQ(intact[11].pos, stream.Position());

  // Past the last frame only the ID3v1 tag is left: no frame follows.
  stream.SetPosition(intact.back().pos + intact.back().size);
  EXPECT_FALSE(reader.FindNextFrame(stream));
}

// Whether a file can be sent as a file page: files from real encoders, and what an operator may pick instead.
TEST(Mp3Files, OnlyFilesWithMpegAudioFramesHoldMpegAudio) {
  hxtest::TempDir dir;
  const auto raw = dir.path() / "in.raw";
  hxtest::WriteFileBytes(raw, hxtest::MakeTone(44100, 0.5, 440, 8000));
  const auto made = [&](const std::string& name, const std::string& command) {
    const auto out = dir.path() / name;
    hxtest::RunCommand(command + " " + hxtest::Quote(raw) + " " + hxtest::Quote(out));
    EXPECT_GT(hxtest::ReadFileBytes(out).size(), 1000u) << command;
    return out;
  };
  const auto pcm_wav = made("pcm.wav", "sh -c 'ffmpeg -v error -f s16le -ar 44100 -ac 1 -i \"$0\" -c:a pcm_s16le -y \"$1\"'");
  const auto ulaw_wav = made("ulaw.wav", "sh -c 'ffmpeg -v error -f s16le -ar 44100 -ac 1 -i \"$0\" -ar 8000 -c:a pcm_mulaw -y \"$1\"'");
  const auto mp3 = made("tone.mp3", LAME "-s 44.1 -b 128 --add-id3v2 --tt Tone");
  const auto mp2 = made("tone.mp2", "sh -c 'ffmpeg -v error -f s16le -ar 44100 -ac 1 -i \"$0\" -c:a mp2 -f mp2 -y \"$1\"'");
  hxtest::WriteFileBytes(dir.path() / "empty.mp3", "");
  hxtest::WriteFileBytes(dir.path() / "notes.mp3", "Not audio at all, only a few words.\n");
  // One frame alone: no second header confirms it, so the sender would find nothing to send.
  hxtest::WriteFileBytes(dir.path() / "one-frame.mp3", hxtest::UnpaddedMp3Frames(1));

  const struct {
    std::filesystem::path path;
    bool holds;
  } cases[] = {
      {mp3, true},
      {mp2, true},
      {pcm_wav, false},
      {ulaw_wav, false},
      {dir.path() / "empty.mp3", false},
      {dir.path() / "notes.mp3", false},
      {dir.path() / "one-frame.mp3", false},
      {dir.path() / "missing.mp3", false},
      {dir.path(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.holds, hx::FileHoldsMpegAudio(c.path.string())) << c.path;
}

// Bytes this process has read from files so far (the kernel's count, page cache included).
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// 2 s of a tone as a tagless MP3 made by lame.
std::string ToneMp3(const hxtest::TempDir& dir) {
  const auto raw = dir.path() / "in.raw";
  const auto mp3 = dir.path() / "tone.mp3";
  hxtest::WriteFileBytes(raw, hxtest::MakeTone(44100, 2.0, 440, 8000));
  hxtest::RunCommand(LAME "-s 44.1 -b 128 " + hxtest::Quote(raw) + " " + hxtest::Quote(mp3));
  return hxtest::ReadFileBytes(mp3);
}

TEST(Mp3Files, TheFileCheckReadsTheTagsSizeNotTheTag) {
  hxtest::TempDir dir;
  const std::string tone = ToneMp3(dir);
  // A cover picture of 2 MB before the frames: passed by the tag's declared size, never read.
  const auto tagged = dir.path() / "cover.mp3";
  hxtest::WriteFileBytes(tagged, hxtest::Id3v2TagWithPicture(hxtest::NoiseBytes(2 * 1024 * 1024, 7)) + tone);
  const long long before = BytesRead();
  if (before < 0) GTEST_SKIP() << "/proc/self/io cannot be read here";
  EXPECT_TRUE(hx::FileHoldsMpegAudio(tagged.string()));
  const long long read = BytesRead() - before;
  EXPECT_LT(read, 1536 * 1024) << "bytes read for the check";
}

TEST(Mp3Files, TheFileCheckOfALargeSilentWavReadsABoundedSpan) {
  hxtest::TempDir dir;
  // 64 MiB of silence behind a WAV header, as a sparse file (a hole reads as zeros and costs no disk).
  const auto wav = dir.path() / "silence.wav";
  hxtest::WriteFileBytes(wav, std::string("RIFF\xf8\xff\xff\x03WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0"
                                          "\x88\x58\x01\0\x02\0\x10\0data\xd4\xff\xff\x03", 44));
  std::filesystem::resize_file(wav, 64ull * 1024 * 1024);
  const long long before = BytesRead();
  if (before < 0) GTEST_SKIP() << "/proc/self/io cannot be read here";
  EXPECT_FALSE(hx::FileHoldsMpegAudio(wav.string()));
  const long long read = BytesRead() - before;
  EXPECT_LT(read, 4 * 1024 * 1024) << "bytes read for the check of a 64 MiB file";
}

TEST(Mp3Files, FaintWhiteNoiseIsNotMpegAudio) {
  hxtest::TempDir dir;
  int refused = 0;
  constexpr int kSeeds = 10;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const auto wav = dir.path() / ("noise" + std::to_string(seed) + ".wav");
    hxtest::RunCommand("ffmpeg -v error -f lavfi -i anoisesrc=d=5:c=white:a=0.01:seed=" + std::to_string(seed) +
                       " -ar 44100 -ac 1 -c:a pcm_s16le -y " + hxtest::Quote(wav));
    ASSERT_GT(hxtest::ReadFileBytes(wav).size(), 400000u);
    const bool holds = hx::FileHoldsMpegAudio(wav.string());
    EXPECT_FALSE(holds) << "seed " << seed;
    refused += holds ? 0 : 1;
  }
  EXPECT_EQ(kSeeds, refused);
}

}  // namespace
