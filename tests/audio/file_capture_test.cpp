// The file-backed capture input: WAV and raw files, blocks of one polling interval, the end of the
// file, looping and abort.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_capture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v low byte first, the little-endian order RIFF uses for its numbers.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the four-byte id, the body's size and the body, then a zero pad byte when the size is
// odd; the size field leaves the pad out, so a 3-byte body takes 4+4+3+1 = 12 bytes.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
  b.insert(b.end(), id, id + 4);
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}
// Builds a PCM fmt body (format tag 1); for 1 channel at 8000 Hz and 16 bits the byte rate is
// 8000*1*16/8 = 16000 and the block align is 2.
Bytes Fmt(uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes f;
  Put16(f, 1);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * bits / 8);
  Put16(f, static_cast<uint16_t>(channels * bits / 8));
  Put16(f, bits);
  return f;
}
// The RIFF size counts everything after its own field: "WAVE" and every chunk, pads included.
Bytes Wav(const Bytes& fmt, const Bytes& data, bool extra_chunk = false) {
  Bytes body = {'W', 'A', 'V', 'E'};
  Chunk(body, "fmt ", fmt);
  if (extra_chunk) Chunk(body, "LIST", Bytes{'a', 'b', 'c'});  // odd size: padded
  Chunk(body, "data", data);
  Bytes file = {'R', 'I', 'F', 'F'};
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(FileCapture, WavSamples) {
  const Bytes samples = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(samples, hx::ReadWavSamples(Wav(Fmt(1, 8000, 16), samples), 8000));
  EXPECT_EQ(samples, hx::ReadWavSamples(Wav(Fmt(1, 8000, 16), samples, true), 8000));
  // A rate, channel count or sample width other than 8000 Hz, mono, 16 bits must throw, not
  // convert.
  EXPECT_THROW(hx::ReadWavSamples(Wav(Fmt(1, 44100, 16), samples), 8000), hx::CaptureError);
  EXPECT_THROW(hx::ReadWavSamples(Wav(Fmt(2, 8000, 16), samples), 8000), hx::CaptureError);
  EXPECT_THROW(hx::ReadWavSamples(Wav(Fmt(1, 8000, 8), samples), 8000), hx::CaptureError);
  // A data chunk that claims more than the file holds gives what is there.
  const Bytes whole = Wav(Fmt(1, 8000, 16), samples);
  // Two bytes short while the data chunk still claims 6, so only the 4 bytes present come back.
  const Bytes cut(whole.begin(), whole.end() - 2);
  EXPECT_EQ(Bytes({1, 2, 3, 4}), hx::ReadWavSamples(cut, 8000));
}

// Calls GetData up to max_blocks times and records each size, stopping after the first 0.
std::vector<std::size_t> Blocks(hx::FileCapture& capture, std::size_t wanted, int max_blocks) {
  std::vector<std::size_t> sizes;
  std::vector<uint8_t> buffer(wanted);
  for (int i = 0; i < max_blocks; ++i) {
    const std::size_t n = capture.GetData(buffer.data(), wanted);
    sizes.push_back(n);
    if (n == 0) break;
  }
  return sizes;
}

TEST(FileCapture, HandsOutOnePollingIntervalPerBlockUntilTheEnd) {
  hxtest::TempDir dir;
  const auto raw = dir.path() / "in.raw";
  hxtest::WriteFileBytes(raw, std::string(800, '\x01'));  // 400 samples at 8000 Hz: 50 ms
  hx::FileCapture capture(raw.string(), 8000);
  capture.Init();
  // A block is 320 bytes, 160 samples or 20 ms at 8000 Hz; 800 bytes give 320, 320, the 160 left,
  // then 0.
  EXPECT_EQ((std::vector<std::size_t>{320, 320, 160, 0}), Blocks(capture, 1000, 10));
  capture.Flush();

  hx::FileCapture small_reads(raw.string(), 8000);
  small_reads.Init();
  // Asking for 201 bytes yields 200, an even number so no sample is split.
  EXPECT_EQ((std::vector<std::size_t>{200, 200, 200, 200, 0}), Blocks(small_reads, 201, 10)) << "whole samples";

  hx::FileCapture looping(raw.string(), 8000, true);
  looping.Init();
  // Looping: after the last 160 bytes the file restarts with a full 320.
  EXPECT_EQ((std::vector<std::size_t>{320, 320, 160, 320}), Blocks(looping, 1000, 4));
  looping.Abort();
  // Once aborted, a looping capture returns 0.
  EXPECT_EQ((std::vector<std::size_t>{0}), Blocks(looping, 1000, 4));
}

TEST(FileCapture, WavFileAndMissingFile) {
  hxtest::TempDir dir;
  const auto wav = dir.path() / "in.wav";
  const Bytes file = Wav(Fmt(1, 8000, 16), Bytes(100, 7));
  hxtest::WriteFileBytes(wav, std::string(file.begin(), file.end()));
  hx::FileCapture capture(wav.string(), 8000);
  capture.Init();
  std::vector<uint8_t> buffer(1000);
  // Only the 100 data-chunk bytes arrive, none of the WAV headers.
  ASSERT_EQ(100u, capture.GetData(buffer.data(), buffer.size()));
  EXPECT_EQ(Bytes(100, 7), Bytes(buffer.begin(), buffer.begin() + 100));

  hx::FileCapture missing((dir.path() / "none.raw").string(), 8000);
  EXPECT_THROW(missing.Init(), hx::CaptureError);
  hx::FileCapture wrong_rate(wav.string(), 44100);
  EXPECT_THROW(wrong_rate.Init(), hx::CaptureError);
}

}  // namespace
