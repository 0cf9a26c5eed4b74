// Real-time pages end to end, from a file-backed capture to the stand-in server (or to ffmpeg as an
// independent RTP receiver): packet layout, counters and their wrap, content, a ring that runs short,
// failures, and the operator's stop, after which everything recorded before it still arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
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
#include "audio/support/stalling_capture.h"
#include "audio/support/stepped_timer.h"
#include "platform/destination_resolver.h"
#include "platform/file_capture.h"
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
  // A page whose capture plays `tone` and then stops coming back after `blocks` reads, so that the test
  // knows when the capture has handed over all of it.
  std::weak_ptr<hx::TLiveIntercomThread> StartStalling(THXAudioFormat format, const std::filesystem::path& tone,
                                                       int blocks, const std::shared_ptr<hxtest::CaptureStall>& stall) {
    hx::TLiveIntercomThread::Options options;
    options.capture = [path = tone.string(), blocks, stall](int32_t, int32_t sample_rate) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::StallingCapture>(
          std::make_unique<hx::FileCapture>(path, sample_rate), blocks, stall));
    };
    return StartPage(format, {}, {"127.0.0.1"}, std::move(options));
  }
  // A page that records the whole tone in `blocks` reads, is stopped after the last one and ends; then
  // nothing more arrives.
  void StopAfterTheWholeTone(THXAudioFormat format, const std::filesystem::path& tone, int blocks) {
    auto stall = std::make_shared<hxtest::CaptureStall>();
    auto page = StartStalling(format, tone, blocks, stall);
    ASSERT_TRUE(stall->WaitStuck(10s)) << "the capture handed over the whole tone";
    if (auto sender = page.lock()) sender->set_stopped(true);
    EXPECT_TRUE(Gone(page)) << "the page ended after the stop";
    stall->LetGo();
    ExpectNothingMoreArrives();
  }
  std::string tone_;
};

// What the operator said before "Stop Audio" reaches the zones to its end, each byte once: the capture
// hands over a whole tone in blocks of 20 ms (160 samples) and the stop comes after its last block. The
// totals put the ring's last, part-filled buffer (2000 bytes each) where the packet that runs into it
// needs fewer, exactly as many or more bytes than it holds.
struct StopTotal {
  int samples;
  std::size_t packets;
};

class LiveIntercomStopTotal : public LiveIntercomTest, public testing::WithParamInterface<StopTotal> {};

TEST_P(LiveIntercomStopTotal, AStopSendsEverythingRecordedBeforeItInMuLaw) {
  const StopTotal total = GetParam();
  const int blocks = (total.samples + 159) / 160;
  const auto path = dir_.path() / "tone8000.raw";
  tone_ = hxtest::MakeTone(8000, total.samples / 8000.0 + 0.1, 1000, 8000).substr(0, 2 * total.samples);
  hxtest::WriteFileBytes(path, tone_);
  ASSERT_NO_FATAL_FAILURE(StopAfterTheWholeTone(THXAudioFormat::uLaw, path, blocks));

  const auto datagrams = hxtest::PageDatagrams(server_);
  ASSERT_EQ(total.packets, datagrams.size()) << "every packet of the tone, none after it";
  std::string payload;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    payload += datagrams[i].bytes.substr(12);
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(hxtest::RtpSequence(datagrams[i - 1].bytes) + 1),
                hxtest::RtpSequence(datagrams[i].bytes));
    }
  }
  std::vector<uint8_t> expected;
  hx::ConvertPCMToULaw(tone_.data(), static_cast<int32_t>(tone_.size()), expected, 1.4);
  expected.resize(total.packets * 160, 0xFF);  // the last packet ends in mu-law silence
  EXPECT_EQ(std::string(expected.begin(), expected.end()), payload);
}

INSTANTIATE_TEST_SUITE_P(Totals, LiveIntercomStopTotal,
                         testing::Values(StopTotal{10000, 63},   // five whole buffers, half a packet at the end
                                         StopTotal{10040, 63},   // 40 bytes in the last buffer, 80 missing
                                         StopTotal{10080, 63},   // 80 bytes: exactly what the packet misses
                                         StopTotal{10120, 64}),  // 120 bytes: 40 left for a packet of their own
                         [](const testing::TestParamInfo<StopTotal>& info) {
                           return std::to_string(info.param.samples) + "Samples";
                         });

TEST_F(LiveIntercomTest, AStopSendsEverythingRecordedBeforeItInMp3) {
  // 1 s: 88 capture blocks of 1000 bytes and one of 200.
  ASSERT_NO_FATAL_FAILURE(StopAfterTheWholeTone(THXAudioFormat::MP3, Tone(44100, 440, 1.0), 89));

  std::string stream;
  for (const auto& d : hxtest::PageDatagrams(server_)) stream += d.bytes;
  const auto mp3 = dir_.path() / "received.mp3";
  const auto decoded = dir_.path() / "decoded.raw";
  hxtest::WriteFileBytes(mp3, stream);
  hxtest::RunCommand("ffmpeg -nostdin -v error -f mp3 -i " + hxtest::Quote(mp3) + " -f s16le -ac 1 -ar 44100 -y " +
                     hxtest::Quote(decoded));
  const std::vector<int16_t> samples = hxtest::ToSamples(hxtest::ReadFileBytes(decoded));
  // The encoder puts some silence before the tone; from its first loud sample to its last the decoded
  // tone lasts as long as the recorded one, to within a millisecond.
  auto loud = [](int16_t v) { return v > 2000 || v < -2000; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
  ASSERT_NE(samples.end(), first);
  const auto tone_samples = static_cast<long>(tone_.size() / 2);
  EXPECT_NEAR(tone_samples, std::distance(first, last.base()), 44);
}

TEST_F(LiveIntercomTest, NothingRecordedAfterTheStopGoesOut) {
  // A looping tone in blocks of 20 ms, one packet each; the count says how many were recorded.
  auto recorded = std::make_shared<hxtest::CaptureStall>();
  hx::TLiveIntercomThread::Options options;
  options.capture = [path = Tone(8000, 1000, 1.0).string(), recorded](int32_t, int32_t sample_rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::StallingCapture>(
        std::make_unique<hx::FileCapture>(path, sample_rate, /*loop=*/true), 1000000, recorded));
  };
  auto page = StartPage(THXAudioFormat::uLaw, {}, {"127.0.0.1"}, std::move(options));
  ASSERT_TRUE(server_.WaitForDatagrams(40, 10s));
  if (auto sender = page.lock()) sender->set_stopped(true);
  // Every block recorded before the stop, and maybe one that came in the moment after it.
  const auto before_stop = static_cast<std::size_t>(recorded->Delivered());
  ASSERT_TRUE(Gone(page));
  const std::size_t sent = hxtest::PageDatagrams(server_).size();
  EXPECT_LE(sent, before_stop) << "nothing recorded after the stop";
  EXPECT_GE(sent + 2, before_stop) << "all that was recorded before it, but the block the stop cut";
}

// Bytes the ring cannot supply must not be the loudest mu-law code: the packet that runs short decodes
// to silence after the last byte the ring had.
TEST_F(LiveIntercomTest, APacketTheRingCannotFillEndsInSilence) {
  // 6100 samples at once: three full 2000-byte buffers of the ring and a fourth that never fills, as
  // the capture then has nothing new. Packets 0-36 take 5920 bytes; packet 37 takes the third buffer's
  // last 80 and finds nothing loaded after them.
  const std::string samples = hxtest::MakeTone(8000, 6100 / 8000.0, 1000, 8000);
  hx::TLiveIntercomThread::Options options;
  options.capture = [samples](int32_t, int32_t) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::HeldCapture>(samples));
  };
  auto page = StartPage(THXAudioFormat::uLaw, {}, {"127.0.0.1"}, std::move(options));
  ASSERT_TRUE(server_.WaitForDatagrams(38, 10s));
  ASSERT_TRUE(WaitForLogs("No buffers available for reading last bytes from", 1, 5s)) << "the ring ran short";
  ASSERT_TRUE(StopPage(page));
  const auto datagrams = hxtest::PageDatagrams(server_);
  ASSERT_EQ(38u, datagrams.size());
  std::vector<uint8_t> expected;
  hx::ConvertPCMToULaw(samples.data(), static_cast<int32_t>(samples.size()), expected, 1.4);
  const std::string& short_packet = datagrams[37].bytes;
  EXPECT_EQ(std::string(expected.begin() + 5920, expected.begin() + 6000), short_packet.substr(12, 80));
  for (std::size_t i = 12 + 80; i < short_packet.size(); ++i) {
    ASSERT_EQ(0, hxtest::ULawToLinear(static_cast<uint8_t>(short_packet[i]))) << "byte " << i - 12;
  }
}

// A device that delivers far faster than real time keeps the ring full for hundreds of blocks: one line
// when it first overflows, a count line a second at most while it stays full, and the total as the page
// ends, not a line per block.
TEST_F(LiveIntercomTest, AFullRingLogsOnceASecondAndItsTotalAtTheEnd) {
  const std::string samples = hxtest::MakeTone(8000, 60.0, 1000, 8000);  // a minute of blocks at once
  hx::TLiveIntercomThread::Options options;
  options.capture = [samples](int32_t, int32_t) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::HeldCapture>(samples));
  };
  const auto started = std::chrono::steady_clock::now();
  auto page = StartPage(THXAudioFormat::uLaw, {}, {"127.0.0.1"}, std::move(options));
  const std::string full = "No available buffers to write to";
  ASSERT_TRUE(WaitForLogs(full, 1, 10s));
  ASSERT_TRUE(server_.WaitForDatagrams(10, 10s));
  ASSERT_TRUE(StopPage(page));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::vector<std::string> lines;
  for (const std::string& line : Logs()) {
    if (line.rfind("No ", 0) == 0) lines.push_back(line);
  }
  // Each of the ring's troubles: the first line, at most one a second after it, and its total.
  EXPECT_LE(lines.size(), 4 * (2 + static_cast<std::size_t>(seconds.count()) + 1)) << lines.size() << " lines";
  const auto total = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(full + " (", 0) == 0 && line.ends_with(" times in all)");
  });
  ASSERT_NE(total, lines.end()) << "the total as the page ends";
  EXPECT_GE(std::stoll(total->substr(full.size() + 2)), 100) << *total;
}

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
  // The page's host first names the loopback network's broadcast address, where every send is refused
  // ("Permission denied"), then the server's: a failed send has the host looked up again soon.
  auto refused = std::make_shared<std::atomic<bool>>(true);
  options.lookup.lookup = [refused](const std::string&, std::string&) {
    in_addr address{};
    inet_pton(AF_INET, refused->load() ? "127.255.255.255" : "127.0.0.1", &address);
    return std::optional<in_addr>(address);
  };
  options.lookup.refresh = options.lookup.retry = 20ms;
  options.lookup.known = std::make_shared<hx::KnownAddresses>();
  auto page = StartPage(THXAudioFormat::uLaw, Tone(8000, 1000), {"pagehost"}, options);
  ASSERT_TRUE(WaitForLogs("Error sending RTP audio. Error: ", 1, 10s));
  std::this_thread::sleep_for(100ms);  // the first two packets go back to back: more have failed by now
  refused->store(false);  // the page goes on and reaches the server now
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  ASSERT_TRUE(StopPage(page));
  const std::string first = server_.Datagrams().front().bytes;
  EXPECT_EQ(0x80, static_cast<uint8_t>(first[1])) << "the failed packets did not use up the marker";
  EXPECT_EQ(1234, hxtest::RtpSequence(first));
  std::size_t first_failures = 0, counts = 0;
  for (const std::string& line : Logs()) {
    first_failures += line.rfind("Error sending RTP audio. Error: ", 0) == 0 ? 1 : 0;
    counts += line.rfind("Error sending RTP audio. Failed sends in this page: ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(1u, first_failures) << "the first failure only, not a line per packet";
  EXPECT_EQ(1u, counts) << "then their count as the page ends";
}

// "Apply Settings" during a page may give the UDP port 0 or a value past 65535: cut to 16 bits it would
// be the server's own port again (or another one), and no datagram can go to port 0. Nothing is tried
// until the port is valid again, and one line a page says why.
TEST_F(LiveIntercomTest, APortChangedOutOfRangeDuringAPageSendsNothingUntilItIsValid) {
  for (const int32_t bad : {server_.UdpPort() + 65536, 0, -1}) {
    SCOPED_TRACE("port " + std::to_string(bad));
    const std::size_t logged_before = Logs().size();
    hx::ServerUDPPort = server_.UdpPort();
    auto page = StartPage(THXAudioFormat::uLaw, Tone(8000, 1000), {"127.0.0.1"});
    ASSERT_TRUE(server_.WaitForDatagrams(hxtest::PageDatagrams(server_).size() + 3, 10s));
    hx::ServerUDPPort = bad;
    const std::string line = "Not sending realtime audio: UDP port " + std::to_string(bad) + " is outside 1-65535";
    ASSERT_TRUE(WaitForLogs(line, 1, 10s));
    const std::size_t count = hxtest::SettleDatagrams(server_);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(count, hxtest::PageDatagrams(server_).size()) << "nothing reached the port cut to 16 bits";
    hx::ServerUDPPort = server_.UdpPort();
    EXPECT_TRUE(server_.WaitForDatagrams(count + 3, 10s)) << "the page goes on once the port is valid";
    ASSERT_TRUE(StopPage(page));
    const std::vector<std::string> all = Logs();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(logged_before), all.end());
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line)) << "one line, not one a packet";
    for (const std::string& logged : lines) {
      EXPECT_NE(0u, logged.rfind("Error sending RTP audio", 0)) << "a port outside the range was tried: " << logged;
    }
  }
}

// A page that reaches nobody, as when the route to the server is withdrawn: one line for the first
// failure, then the page ends by itself, says why, and logs how many sends failed.
TEST_F(LiveIntercomTest, APageWhoseEverySendFailsEndsAndSaysWhy) {
  struct Case {
    THXAudioFormat format;
    int rate;
    std::string prefix;
  };
  for (const Case& c : {Case{THXAudioFormat::uLaw, 8000, "Error sending RTP audio"},
                        Case{THXAudioFormat::MP3, 44100, "Error sending MP3 audio"}}) {
    SCOPED_TRACE(c.prefix);
    const std::size_t logged_before = Logs().size();
    // The loopback network's broadcast address: with no leave to broadcast, every send is refused with
    // "Permission denied", as on a withdrawn route.
    std::shared_ptr<hx::TLiveIntercomThread> page =
        StartPage(c.format, Tone(c.rate, 1000, 8.0), {"127.255.255.255"}).lock();
    ASSERT_TRUE(page);
    const std::shared_ptr<const hx::TPageEndNote> note = page->EndNote();
    const std::weak_ptr<hx::TLiveIntercomThread> held = page;
    page.reset();
    ASSERT_TRUE(Gone(held, 20s)) << "the page ended by itself";

    const std::string reason = note->Reason().value_or("<none>");
    EXPECT_EQ(0u, reason.rfind("Error sending realtime audio: every send has failed for 3 seconds. Error: ", 0))
        << reason;
    EXPECT_NE(std::string::npos, reason.find("Permission denied")) << reason;
    const std::vector<std::string> all = Logs();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(logged_before), all.end());
    std::size_t first_failures = 0, reasons = 0;
    long failed = 0;
    for (const std::string& line : lines) {
      first_failures += line.rfind(c.prefix + ". Error: ", 0) == 0 ? 1 : 0;
      reasons += line == reason ? 1 : 0;
      const std::string count = c.prefix + ". Failed sends in this page: ";
      if (line.rfind(count, 0) == 0) failed = std::stol(line.substr(count.size()));
    }
    EXPECT_EQ(1u, first_failures);
    EXPECT_EQ(1u, reasons);
    EXPECT_GT(failed, 50) << "three seconds of failed sends, counted";
    EXPECT_LE(lines.size(), 6u) << "a bounded number of lines";
  }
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
