// Pages sent from the real window to the stand-in server (or to ffmpeg as an independent receiver):
// real-time pages in both formats, file pages, one replacing another, both kinds at once, and the stop.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <thread>

#include "audio/support/audio_test_support.h"
#include "session/settings.h"
#include "support/child_process.h"
#include "ui/support/page_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

uint8_t PayloadType(const std::string& d) { return static_cast<uint8_t>(d[1]) & 0x7F; }
std::string Ssrc(const std::string& d) { return d.substr(8, 4); }

// The tone a decoded page holds: its pitch, and loud enough to be the signal rather than noise.
void ExpectTone(const std::vector<int16_t>& samples, int rate, double frequency) {
  ASSERT_GE(samples.size(), static_cast<std::size_t>(rate)) << "at least a second of audio";
  EXPECT_NEAR(frequency, EstimateFrequency(samples, rate), frequency * 0.01);
  EXPECT_GT(Rms(samples), 4000.0);
}

class PageSendingTest : public PageFixture {};

TEST_F(PageSendingTest, RealTimeUlawPageDecodedByFfmpegHoldsTheCapturedTone) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  const uint16_t port = FreeRtpPort();
  const auto sdp = app_dir.path() / "page.sdp";
  const auto decoded = app_dir.path() / "decoded.raw";
  WriteFileBytes(sdp, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=page\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                          std::to_string(port) + " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n");
  ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
                       "-listen_timeout", "1", "-i", sdp.string(), "-f", "s16le", "-ac", "1", "-ar", "8000", "-y",
                       decoded.string()});
  ASSERT_TRUE(WaitUntilUdpPortTaken(port, 5s));
  hx::ServerUDPPort = port;  // the audio goes to ffmpeg; the requests still to the stand-in server
  MarkLog({"Sending realtime audio", "Stopping audio"});

  w.Button4->click();
  EXPECT_FALSE(w.Button4->isEnabled()) << "no second real-time page while one runs";
  ASSERT_FALSE(w.li.expired());
  EXPECT_EQ(hx::THXAudioFormat::uLaw, w.li.lock()->audioformat());
  EXPECT_TRUE(w.li.lock()->usertp());
  std::this_thread::sleep_for(2500ms);  // the ring's pre-buffer, then about two seconds of packets
  w.Button5->click();
  EXPECT_TRUE(w.Button4->isEnabled());
  ASSERT_TRUE(LivePageGone(w));
  ASSERT_TRUE(ffmpeg.WaitExit(20s).has_value());
  ExpectTone(ToSamples(ReadFileBytes(decoded)), 8000, 1000);
  EXPECT_TRUE(SinceReaches("Sending realtime audio", 1));
  EXPECT_TRUE(SinceReaches("Stopping audio", 1));
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(PageSendingTest, LowerCaseUlawGivesAnMp3StreamThatStopAudioEnds) {
  hx::TfrmMainWin& w = PagingWindow("ulaw", true);  // only the exact "ULAW" means mu-law
  UseToneCapture(w, 440);
  w.Button4->click();
  ASSERT_FALSE(w.li.expired());
  EXPECT_EQ(hx::THXAudioFormat::MP3, w.li.lock()->audioformat());
  ASSERT_TRUE(server->WaitForDatagrams(50, 10s));  // about 1.3 s of audio
  w.Button5->click();
  ASSERT_TRUE(LivePageGone(w));
  // Once everything sent before the stop has come in, nothing more may follow.
  const std::size_t before_marker = SettleDatagrams(*server);
  std::this_thread::sleep_for(200ms);
  const std::vector<std::string> datagrams = PageBytes(*server);
  EXPECT_EQ(before_marker, datagrams.size());

  std::string stream;
  for (const std::string& d : datagrams) stream += d;
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(0xFF, static_cast<uint8_t>(stream[0])) << "the encoder's bytes, no RTP header";
  EXPECT_EQ(0xFB, static_cast<uint8_t>(stream[1]));
  const auto mp3 = app_dir.path() / "received.mp3";
  const auto decoded = app_dir.path() / "decoded.raw";
  WriteFileBytes(mp3, stream);
  RunCommand("ffmpeg -nostdin -v error -f mp3 -i " + Quote(mp3) + " -f s16le -ac 1 -ar 44100 -y " + Quote(decoded));
  ExpectTone(ToSamples(ReadFileBytes(decoded)), 44100, 440);
}

TEST_F(PageSendingTest, StopAudioStillSendsWhatWasSaidBeforeThePress) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  w.Button4->click();
  ASSERT_TRUE(server->WaitForDatagrams(30, 10s));  // after the ring's half second of pre-buffer
  const std::size_t at_press = SettleDatagrams(*server);
  w.Button5->click();
  EXPECT_TRUE(w.Button4->isEnabled()) << "the next page may start at once";
  ASSERT_TRUE(LivePageGone(w));
  const std::vector<std::string> datagrams = PageBytes(*server);
  // The ring held about half a second (25 packets) at the press: it went out, never more than a second.
  EXPECT_GE(datagrams.size(), at_press + 15);
  EXPECT_LE(datagrams.size(), at_press + 3 + hx::TLiveIntercomThread::kLastPackets);
  for (std::size_t i = 1; i < datagrams.size(); ++i) {
    ASSERT_EQ(static_cast<uint16_t>(RtpSequence(datagrams[i - 1]) + 1), RtpSequence(datagrams[i])) << i;
  }
  EXPECT_TRUE(Warnings().empty());
}

// "Stop Audio" leaves the real-time page sending what was said before the press; a file page started
// meanwhile ends it at once, so the zones never get the two pages together.
TEST_F(PageSendingTest, AFilePageEndsAStoppedRealTimePageStillSendingItsLastWords) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  const auto file = Mp3File("page", 1.0);
  w.Button4->click();
  ASSERT_TRUE(server->WaitForDatagrams(30, 10s));  // after the ring's half second of pre-buffer
  w.Button5->click();
  ChooseFile(w, file.string());
  ASSERT_FALSE(w.li.expired()) << "the stopped page is still sending its last words";
  w.Button4->click();
  ASSERT_TRUE(LivePageGone(w));
  EXPECT_TRUE(Eventually([&] { return !w.FStreamThread; }, 10s)) << "the file page went out whole";
  SettleDatagrams(*server);

  const std::vector<std::string> datagrams = PageBytes(*server);
  const auto first_frame =
      std::find_if(datagrams.begin(), datagrams.end(), [](const std::string& d) { return PayloadType(d) == 14; });
  ASSERT_NE(datagrams.end(), first_frame);
  EXPECT_EQ(ProbeMp3Frames(file).size(),
            static_cast<std::size_t>(std::count_if(first_frame, datagrams.end(),
                                                   [](const std::string& d) { return PayloadType(d) == 14; })));
  EXPECT_EQ(0, std::count_if(first_frame, datagrams.end(), [](const std::string& d) { return PayloadType(d) == 0; }))
      << "no real-time packet after the file page's first";
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(PageSendingTest, FilePageArrivesFrameByFrameWithOrWithoutRtpHeadersAsTheReplySays) {
  for (const bool rtp : {true, false}) {
    SCOPED_TRACE(rtp ? "RTP on" : "RTP off");
    TearDown();
    SetUp();
    hx::TfrmMainWin& w = PagingWindow("MP3", rtp);
    const auto file = Mp3File("page", 1.0);
    const auto frames = ProbeMp3Frames(file);
    ASSERT_GT(frames.size(), 20u);
    ChooseFile(w, file.string());
    MarkLog({"Sending audio file: " + file.string()});

    w.Button4->click();
    EXPECT_TRUE(w.Button4->isEnabled()) << "a file page leaves the button enabled";
    ASSERT_TRUE(server->WaitForDatagrams(frames.size(), 10s));
    EXPECT_TRUE(Eventually([&] { return !w.FStreamThread; })) << "released once its file has ended";
    SettleDatagrams(*server);
    const std::vector<std::string> datagrams = PageBytes(*server);
    ASSERT_EQ(frames.size(), datagrams.size());
    const std::string bytes = ReadFileBytes(file);
    const std::size_t header = rtp ? 16 : 0;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      ASSERT_EQ(header + static_cast<std::size_t>(frames[i].size), datagrams[i].size());
      if (rtp) {
        EXPECT_EQ(14, PayloadType(datagrams[i]));
      }
      EXPECT_EQ(bytes.substr(static_cast<std::size_t>(frames[i].pos), frames[i].size), datagrams[i].substr(header));
    }
    EXPECT_TRUE(SinceReaches("Sending audio file: " + file.string(), 1));
  }
}

TEST_F(PageSendingTest, SecondFilePageReplacesTheFirst) {
  hx::TfrmMainWin& w = PagingWindow("MP3", true);
  const auto first = Mp3File("first", 3.0);
  const auto second = Mp3File("second", 0.5);
  const std::size_t second_frames = ProbeMp3Frames(second).size();
  ChooseFile(w, first.string());
  w.Button4->click();
  ASSERT_TRUE(server->WaitForDatagrams(5, 10s));
  ChooseFile(w, second.string());
  w.Button4->click();

  // Both senders end (the first asked to, the second at its file's end) and are released.
  EXPECT_TRUE(Eventually([&] { return !w.FStreamThread; }));
  SettleDatagrams(*server);
  const std::vector<std::string> datagrams = PageBytes(*server);
  ASSERT_FALSE(datagrams.empty());
  const std::string first_source = Ssrc(datagrams.front());
  std::size_t from_first = 0, from_second = 0;
  for (const std::string& d : datagrams) (Ssrc(d) == first_source ? from_first : from_second) += 1;
  EXPECT_LT(from_first, ProbeMp3Frames(first).size()) << "the first page was cut short";
  EXPECT_EQ(second_frames, from_second) << "the second page played whole";
}

TEST_F(PageSendingTest, RealTimeAndFilePagesRunAtTheSameTime) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  const auto file = Mp3File("page", 3.0);
  ChooseFile(w, file.string());
  w.Button4->click();  // the file page first: it leaves "Broadcast Audio" enabled
  ASSERT_TRUE(server->WaitForDatagrams(3, 10s));
  w.rbZoneRealTime->click();
  w.Button4->click();
  ASSERT_FALSE(w.li.expired());
  // Mu-law packets (type 0) arrive while the file's frames (type 14) still do.
  ASSERT_TRUE(Eventually([&] {
    std::size_t ulaw = 0;
    for (const std::string& d : PageBytes(*server)) ulaw += PayloadType(d) == 0 ? 1 : 0;
    return ulaw >= 10;
  }, 10s));
  ASSERT_TRUE(w.FStreamThread) << "the real-time page did not stop the file page";
  const std::size_t frames_so_far = server->Datagrams().size();
  ASSERT_TRUE(Eventually([&] {
    std::size_t mpa = 0;
    const auto all = PageBytes(*server);
    for (std::size_t i = frames_so_far; i < all.size(); ++i) mpa += PayloadType(all[i]) == 14 ? 1 : 0;
    return mpa >= 3;
  }, 10s));

  w.Button5->click();  // ends both
  ASSERT_TRUE(LivePageGone(w));
  EXPECT_TRUE(Eventually([&] { return !w.FStreamThread; }));
  const std::size_t before_marker = SettleDatagrams(*server);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(before_marker, PageBytes(*server).size()) << "nothing after the stop";
}

TEST_F(PageSendingTest, TheWindowsEndEndsBothPagesBeforeItReturns) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  ChooseFile(w, Mp3File("page", 3.0).string());
  w.Button4->click();
  w.rbZoneRealTime->click();
  w.Button4->click();
  ASSERT_TRUE(Eventually([&] {
    std::size_t ulaw = 0;
    for (const std::string& d : PageBytes(*server)) ulaw += PayloadType(d) == 0 ? 1 : 0;
    return ulaw >= 3;
  }, 10s));
  const std::weak_ptr<hx::TLiveIntercomThread> live = w.li;
  window.reset();  // as at the program's end
  EXPECT_TRUE(live.expired()) << "the real-time sender had ended and released itself";
  const std::size_t before_marker = SettleDatagrams(*server);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(before_marker, PageBytes(*server).size()) << "nothing after the window's end";
}

}  // namespace
}  // namespace hxtest
