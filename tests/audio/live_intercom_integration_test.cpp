// Real-time pages end to end, from a file-backed capture to the stand-in server (or to ffmpeg as an
// independent RTP receiver): packet layout, counters and their wrap, content, failures, the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mulaw_conversion.h"
#include "audio/support/audio_test_support.h"
#include "support/child_process.h"
#include "audio/support/live_page_fixture.h"
#include "audio/support/stepped_timer.h"
#include "session/settings.h"

namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;

class LiveIntercomTest : public hxtest::LivePageTest {
 protected:
  std::filesystem::path Tone(int rate, double frequency, double seconds = 4.0) {
    const auto path = dir_.path() / ("tone" + std::to_string(rate) + ".raw");
    tone_ = hxtest::MakeTone(rate, seconds, frequency, 8000);
    hxtest::WriteFileBytes(path, tone_);
    return path;
  }
  // Once everything sent before the stop has been recorded, nothing more may come.
  void ExpectNothingMoreArrives() {
    const std::size_t count = hxtest::SettleDatagrams(server_);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count, hxtest::PageDatagrams(server_).size());
  }
  std::string tone_;
};

TEST_F(LiveIntercomTest, MuLawPacketsCarryTheCaptureBehindRtpHeaders) {
  hx::TLiveIntercomThread::Options options;
  options.first_sequence = 65533;
  options.first_timestamp = 4294967000u;  // both counters wrap within the first packets
  auto page = StartPage(THXAudioFormat::uLaw, Tone(8000, 1000), {"127.0.0.1"}, options);
  ASSERT_TRUE(server_.WaitForDatagrams(8, 10s));
  ASSERT_TRUE(StopPage(page));
  ExpectNothingMoreArrives();

  const auto datagrams = hxtest::PageDatagrams(server_);
  std::vector<uint8_t> expected;
  hx::ConvertPCMToULaw(tone_.data(), static_cast<int32_t>(datagrams.size() * 320), expected, 1.4);
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    const std::string& d = datagrams[i].bytes;
    ASSERT_EQ(172u, d.size());
    EXPECT_EQ(0x80, static_cast<uint8_t>(d[0]));
    EXPECT_EQ(i == 0 ? 0x80 : 0x00, static_cast<uint8_t>(d[1])) << "marker on the first packet only";
    EXPECT_EQ(static_cast<uint16_t>(65533 + i), hxtest::RtpSequence(d));
    EXPECT_EQ(static_cast<uint32_t>(4294967000u + 160 * i), hxtest::RtpTimestamp(d));
    EXPECT_EQ(datagrams[0].bytes.substr(8, 4), d.substr(8, 4));
    for (int b = 8; b < 12; ++b) EXPECT_LT(static_cast<uint8_t>(d[b]), 255);
    EXPECT_EQ(std::string(expected.begin() + 160 * i, expected.begin() + 160 * (i + 1)), d.substr(12))
        << "the capture's samples, oldest first";
  }
  EXPECT_EQ((std::vector<std::string>{"Creating buffer list", "Buffer list created"}), Logs());
}

TEST_F(LiveIntercomTest, EveryPacketGoesToEachDestinationBeforeTheCountersMove) {
  auto page = StartPage(THXAudioFormat::uLaw, Tone(8000, 1000), {"127.0.0.1", "localhost"});
  ASSERT_TRUE(server_.WaitForDatagrams(6, 10s));
  ASSERT_TRUE(StopPage(page));
  const auto datagrams = server_.Datagrams();
  for (std::size_t i = 0; i + 1 < datagrams.size(); i += 2) {
    EXPECT_EQ(datagrams[i].bytes, datagrams[i + 1].bytes);
    if (i >= 2) {
      EXPECT_EQ(static_cast<uint16_t>(hxtest::RtpSequence(datagrams[i - 2].bytes) + 1),
                hxtest::RtpSequence(datagrams[i].bytes));
    }
  }
}

TEST_F(LiveIntercomTest, FailedSendsAreLoggedAndTheCountersWait) {
  hx::TLiveIntercomThread::Options options;
  options.first_sequence = 1234;
  hx::ServerUDPPort = 0;  // no datagram can go to port 0
  auto page = StartPage(THXAudioFormat::uLaw, Tone(8000, 1000), {"127.0.0.1"}, options);
  ASSERT_TRUE(WaitForLogs("Error sending RTP audio. Error: ", 3, 10s));
  hx::ServerUDPPort = server_.UdpPort();  // the page goes on and reaches the server now
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  ASSERT_TRUE(StopPage(page));
  const std::string first = server_.Datagrams().front().bytes;
  EXPECT_EQ(0x80, static_cast<uint8_t>(first[1])) << "the failed packets did not use up the marker";
  EXPECT_EQ(1234, hxtest::RtpSequence(first));
}

TEST_F(LiveIntercomTest, MuLawStreamDecodedByFfmpegHoldsTheTone) {
  const auto tone = Tone(8000, 1000);
  const uint16_t port = hxtest::FreeRtpPort();
  const auto sdp = dir_.path() / "page.sdp";
  const auto decoded = dir_.path() / "decoded.raw";
  hxtest::WriteFileBytes(sdp, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=page\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                                  std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n");
  hxtest::ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
                               "-listen_timeout", "1", "-i", sdp.string(), "-f", "s16le", "-ac", "1", "-ar", "8000",
                               "-y", decoded.string()});
  ASSERT_TRUE(hxtest::WaitUntilUdpPortTaken(port, 5s));
  hx::ServerUDPPort = port;
  auto page = StartPage(THXAudioFormat::uLaw, tone);
  std::this_thread::sleep_for(2500ms);  // 0.5 s of pre-buffer, then about 2 s of packets
  ASSERT_TRUE(StopPage(page));
  ASSERT_TRUE(ffmpeg.WaitExit(20s).has_value());
  // ffmpeg ends without error even when nothing came: only the decoded samples tell.
  const std::vector<int16_t> samples = hxtest::ToSamples(hxtest::ReadFileBytes(decoded));
  ASSERT_GE(samples.size(), 8000u) << "at least a second of audio";
  EXPECT_NEAR(1000.0, hxtest::EstimateFrequency(samples, 8000), 10.0);
  EXPECT_GT(hxtest::Rms(samples), 4000.0);
}

TEST_F(LiveIntercomTest, Mp3DatagramsDecodeToTheTone) {
  auto page = StartPage(THXAudioFormat::MP3, Tone(44100, 440));
  ASSERT_TRUE(server_.WaitForDatagrams(50, 10s));  // about 1.3 s of audio
  ASSERT_TRUE(StopPage(page));
  ExpectNothingMoreArrives();

  const auto datagrams = hxtest::PageDatagrams(server_);
  std::string stream;
  for (const auto& d : datagrams) stream += d.bytes;
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(0xFF, static_cast<uint8_t>(stream[0])) << "no header before the encoder's output";
  EXPECT_EQ(0xFB, static_cast<uint8_t>(stream[1])) << "MPEG-1 Layer III";
  const auto mp3 = dir_.path() / "received.mp3";
  const auto decoded = dir_.path() / "decoded.raw";
  hxtest::WriteFileBytes(mp3, stream);
  hxtest::RunCommand("ffmpeg -nostdin -v error -f mp3 -i " + hxtest::Quote(mp3) + " -f s16le -ac 1 -ar 44100 -y " +
                     hxtest::Quote(decoded));
  const std::vector<int16_t> samples = hxtest::ToSamples(hxtest::ReadFileBytes(decoded));
  // 96 kbit/s: the stream's bytes say how long it plays.
  const double seconds = stream.size() * 8.0 / 96000.0;
  EXPECT_NEAR(seconds, samples.size() / 44100.0, 0.1);
  EXPECT_NEAR(440.0, hxtest::EstimateFrequency(samples, 44100), 4.0);
  EXPECT_GT(hxtest::Rms(samples), 4000.0);
}

// Only uLaw and MP3 have a capture path; a page in any other format must end by itself, untouched.
struct UnsupportedFormatCase {
  THXAudioFormat format;
  const char* logged_name;
};

class LiveIntercomUnsupportedFormat : public hxtest::LivePageTest,
                                      public testing::WithParamInterface<UnsupportedFormatCase> {};

TEST_P(LiveIntercomUnsupportedFormat, SendsNothingLogsOneLineAndReleasesItself) {
  auto opened = std::make_shared<std::atomic<bool>>(false);
  hx::TLiveIntercomThread::Options options;
  options.capture = [opened](int32_t, int32_t sample_rate) {
    opened->store(true);
    return std::unique_ptr<hx::CaptureInput>(
        std::make_unique<hxtest::HeldCapture>(hxtest::MakeTone(sample_rate, 1.0, 1000, 8000)));
  };
  auto page = StartPage(GetParam().format, {}, {"127.0.0.1"}, options);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!page.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(page.expired()) << "the sender ended and released itself without being stopped";
  EXPECT_FALSE(opened->load()) << "no recording device was opened";
  EXPECT_EQ(0u, hxtest::SettleDatagrams(server_));
  EXPECT_EQ(std::vector<std::string>{std::string("Error starting realtime audio. Unsupported audio format: ") +
                                     GetParam().logged_name},
            Logs());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LiveIntercomUnsupportedFormat,
    testing::Values(UnsupportedFormatCase{THXAudioFormat::aLaw, "ALAW"}, UnsupportedFormatCase{THXAudioFormat::PCM, "PCM"},
                    UnsupportedFormatCase{THXAudioFormat::uLawMP3, "ULAWMP3"},
                    UnsupportedFormatCase{THXAudioFormat::uLawPCM, "ULAWPCM"},
                    UnsupportedFormatCase{THXAudioFormat::uLawaLaw, "ULAWALAW"},
                    UnsupportedFormatCase{static_cast<THXAudioFormat>(200), "200"}),
    [](const testing::TestParamInfo<UnsupportedFormatCase>& info) {
      return std::string("Format") + info.param.logged_name;
    });

}  // namespace
