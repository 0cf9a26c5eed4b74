// The file page sender against the stand-in server's UDP port: RTP header bytes and timestamps, bare
// frames without RTP, the frames sent whole and in order, the end of the page and its release.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/stream_thread.h"
#include "audio/support/audio_test_support.h"
#include "paging_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Hand-built MPEG-1 Layer III frames at 128 kbit/s and 44100 Hz, unpadded (417 bytes, 26.1224 ms),
// each filled with its own number so that frames can be told apart.
std::string UnpaddedFrames(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string frame(417, static_cast<char>(0x10 + i % 0x40));
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x90);
    frame[3] = static_cast<char>(0xC4);
    bytes += frame;
  }
  return bytes;
}

class StreamThreadTest : public testing::Test {
 protected:
  std::unique_ptr<hx::TStreamThread> Start(const std::string& file_bytes, bool rtp, const std::string& host = "127.0.0.1") {
    hxtest::WriteFileBytes(file_, file_bytes);
    return std::make_unique<hx::TStreamThread>(host, server_.UdpPort(), file_.string(), hx::THXAudioFormat::MP3, rtp);
  }

  // Waits (bounded) for the sender's body to end, then releases it.
  void FinishAndRelease(std::unique_ptr<hx::TStreamThread>& sender) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!hx::TStreamThread::ReleaseIfFinished(sender) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(nullptr, sender) << "the sender did not finish in time";
  }

  hxtest::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "page.mp3";
  hxtest::PagingServer server_{hxtest::ServerConfig{}};
};

TEST_F(StreamThreadTest, RtpHeadersCountFramesAndPlayTime) {
  const std::string frames = UnpaddedFrames(5);
  auto sender = Start(frames, true);
  ASSERT_TRUE(server_.WaitForDatagrams(5, 10s));
  FinishAndRelease(sender);
  const auto datagrams = server_.Datagrams();
  ASSERT_EQ(5u, datagrams.size());
  const std::string& first = datagrams[0].bytes;
  const uint32_t base = hxtest::RtpTimestamp(first);
  // The 90 kHz clock of the summed durations, truncated: 26.1224 ms -> 2351, 52.2449 ms -> 4702, ...
  const uint32_t offsets[] = {0, 2351, 4702, 7053, 9404};
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    const std::string& d = datagrams[i].bytes;
    ASSERT_EQ(16u + 417u, d.size());
    EXPECT_EQ(0x80, static_cast<uint8_t>(d[0]));
    EXPECT_EQ(i == 0 ? 0x8E : 0x0E, static_cast<uint8_t>(d[1]));
    EXPECT_EQ(static_cast<uint16_t>(hxtest::RtpSequence(first) + i), hxtest::RtpSequence(d));
    EXPECT_EQ(base + offsets[i], hxtest::RtpTimestamp(d));
    EXPECT_EQ(first.substr(8, 4), d.substr(8, 4)) << "one source for the page";
    EXPECT_EQ(std::string(4, '\0'), d.substr(12, 4));
    EXPECT_EQ(frames.substr(i * 417, 417), d.substr(16));
  }
  EXPECT_LT(hxtest::RtpSequence(first), 5000);
  EXPECT_LT(base, 1000000u);
}

TEST_F(StreamThreadTest, WithoutRtpTheDatagramsAreTheFilesFrames) {
  // A real file: ID3v2 tag, Info frame, padded and unpadded frames, ID3v1 tag at the end.
  const auto raw = dir_.path() / "tone.raw";
  hxtest::WriteFileBytes(raw, hxtest::MakeTone(44100, 0.5, 440, 8000));
  hxtest::RunCommand("lame --quiet -r --bitwidth 16 --little-endian -m m -s 44.1 -b 128 --add-id3v2 --tt Tone " +
                     hxtest::Quote(raw) + " " + hxtest::Quote(file_));
  const std::string bytes = hxtest::ReadFileBytes(file_);
  const auto probed = hxtest::ProbeMp3Frames(file_);
  ASSERT_GT(probed.size(), 10u);
  const std::size_t audio_start = static_cast<std::size_t>(probed.front().pos);
  const std::size_t audio_end = static_cast<std::size_t>(probed.back().pos + probed.back().size);
  ASSERT_EQ(bytes.size() - 128, audio_end) << "an ID3v1 tag follows the frames";

  auto sender = std::make_unique<hx::TStreamThread>("127.0.0.1", server_.UdpPort(), file_.string(),
                                                    hx::THXAudioFormat::MP3, false);
  ASSERT_TRUE(server_.WaitForDatagrams(probed.size(), 10s));
  FinishAndRelease(sender);
  const auto datagrams = server_.Datagrams();
  ASSERT_EQ(probed.size(), datagrams.size());
  std::string joined;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(probed[i].size), datagrams[i].bytes.size()) << "frame " << i;
    joined += datagrams[i].bytes;
  }
  EXPECT_EQ(bytes.substr(audio_start, audio_end - audio_start), joined);
}

TEST_F(StreamThreadTest, ALastFrameCutShortKeepsItsLengthWithAZeroTail) {
  const std::string frames = UnpaddedFrames(3);
  auto sender = Start(frames.substr(0, 2 * 417 + 100), false);
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  FinishAndRelease(sender);
  const auto datagrams = server_.Datagrams();
  ASSERT_EQ(3u, datagrams.size());
  EXPECT_EQ(frames.substr(2 * 417, 100) + std::string(317, '\0'), datagrams[2].bytes);
}

TEST_F(StreamThreadTest, TerminateStopsBeforeTheNextFrame) {
  auto sender = Start(UnpaddedFrames(400), false);  // about 10 s of play time
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  EXPECT_FALSE(hx::TStreamThread::ReleaseIfFinished(sender)) << "still sending";
  ASSERT_NE(nullptr, sender);
  const auto asked = std::chrono::steady_clock::now();
  hx::TStreamThread::Release(sender);
  EXPECT_EQ(nullptr, sender);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  const std::size_t sent = hxtest::SettleDatagrams(server_);
  std::this_thread::sleep_for(200ms);  // a frame sent after the release would arrive by now
  EXPECT_EQ(sent, hxtest::PageDatagrams(server_).size());
  EXPECT_LT(sent, 100u);
}

struct NothingToSendCase {
  const char* name;
  std::string bytes;  // written to the page file; "" with no file at all
  const char* host;
};

class StreamThreadNothingSent : public StreamThreadTest, public testing::WithParamInterface<NothingToSendCase> {};

TEST_P(StreamThreadNothingSent, EndsAndCanBeReleased) {
  const NothingToSendCase& c = GetParam();
  std::unique_ptr<hx::TStreamThread> sender;
  if (c.bytes.empty()) {
    sender = std::make_unique<hx::TStreamThread>(c.host, server_.UdpPort(), (dir_.path() / "missing.mp3").string(),
                                                 hx::THXAudioFormat::MP3, true);
  } else {
    sender = Start(c.bytes, true, c.host);
  }
  FinishAndRelease(sender);
  EXPECT_TRUE(server_.Datagrams().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamThreadNothingSent,
    testing::Values(NothingToSendCase{"MissingFile", "", "127.0.0.1"},
                    NothingToSendCase{"WavFile", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(200, '\x01'), "127.0.0.1"},
                    NothingToSendCase{"SingleFrame", UnpaddedFrames(1), "127.0.0.1"},
                    NothingToSendCase{"SendFails", UnpaddedFrames(20), ""}),
    [](const testing::TestParamInfo<NothingToSendCase>& info) { return std::string(info.param.name); });

}  // namespace
