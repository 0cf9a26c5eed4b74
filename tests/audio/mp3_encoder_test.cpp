// The LAME encoder front end with the live page's settings: whole input chunks, the output pieces and
// the flush, and the stream's frame headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/mp3_len.h"
#include "audio/support/audio_test_support.h"
#include "platform/mp3_encoder.h"

namespace {

TEST(Mp3Encoder, LivePageSettingsGiveAPlainMonoStream) {
  std::vector<std::string> pieces;
  hx::Mp3Encoder encoder([&](const uint8_t* data, std::size_t size) {
    pieces.emplace_back(reinterpret_cast<const char*>(data), size);
  });
  encoder.SetConfig(hx::Mp3EncoderConfig{});
  encoder.Open();
  EXPECT_EQ(2304u, encoder.ChunkBytes()) << "1152 samples of 16-bit mono";

  const std::string pcm = hxtest::MakeTone(44100, 1.0, 440, 8000);
  // Blocks of 1000 bytes as the capture hands them: output only once whole chunks have gathered.
  encoder.EncodeChunk(pcm.data(), 1000);
  encoder.EncodeChunk(pcm.data() + 1000, 1000);
  EXPECT_TRUE(pieces.empty());
  for (std::size_t at = 2000; at < pcm.size(); at += 1000) {
    encoder.EncodeChunk(pcm.data() + at, std::min<std::size_t>(1000, pcm.size() - at));
  }
  const std::size_t before_close = pieces.size();
  encoder.Close();
  EXPECT_FALSE(encoder.IsOpen());
  EXPECT_GT(pieces.size(), before_close) << "the flush comes through the handler";

  std::string stream;
  for (const std::string& p : pieces) stream += p;
  // No Info frame first; MPEG-1 Layer III, 96 kbit/s, 44100 Hz, mono, no CRC, copy bits clear.
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(std::string("\xFF\xFB\x70\xC0", 4), stream.substr(0, 4));
  EXPECT_EQ(std::string::npos, stream.find("Info"));
  EXPECT_EQ(std::string::npos, stream.find("Xing"));
  // Frames of 313 or 314 bytes, one after another to the end: about a second of them.
  hx::TMemoryStream frames(std::vector<uint8_t>(stream.begin(), stream.end()));
  const hx::TMp3Len reader;
  int count = 0;
  while (reader.IsFrameHeader(frames)) {
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(frames, duration, length);
    EXPECT_TRUE(length == 313 || length == 314) << length;
    frames.Seek(length);
    ++count;
  }
  EXPECT_EQ(frames.Size(), frames.Position());
  EXPECT_NEAR(44100 / 1152, count, 3);
}

}  // namespace
