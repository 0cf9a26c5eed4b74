// The file page sender against the stand-in server's UDP port: RTP header bytes and timestamps, bare
// frames without RTP, the frames sent whole and in order, damaged spots and joined files passed over,
// the end of the page (and why, when it fails) and its release.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/stream_thread.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/file_page_fixture.h"
#include "audio/support/stepped_timer.h"
#include "paging_server.h"
#include "support/collected_lines.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using hxtest::Mp3FrameMs;
using hxtest::Mp3Frames;
using hxtest::UnpaddedMp3Frames;

using StreamThreadTest = hxtest::FilePageTest;

TEST_F(StreamThreadTest, RtpHeadersCountFramesAndPlayTime) {
  const std::string frames = UnpaddedMp3Frames(5);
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
  const std::string frames = UnpaddedMp3Frames(3);
  auto sender = Start(frames.substr(0, 2 * 417 + 100), false);
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  FinishAndRelease(sender);
  const auto datagrams = server_.Datagrams();
  ASSERT_EQ(3u, datagrams.size());
  EXPECT_EQ(frames.substr(2 * 417, 100) + std::string(317, '\0'), datagrams[2].bytes);
}

TEST_F(StreamThreadTest, TerminateStopsBeforeTheNextFrame) {
  auto sender = Start(UnpaddedMp3Frames(400), false);  // about 10 s of play time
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
  std::string bytes;  // written to the page file, unless `unreadable` names what stands in its place
  const char* unreadable;  // a name in the test's folder that cannot be read as a file ("" the folder itself)
  const char* host;
  bool logs;  // a failed send says why; a file with nothing to send ends quietly
};

class StreamThreadNothingSent : public StreamThreadTest, public testing::WithParamInterface<NothingToSendCase> {};

TEST_P(StreamThreadNothingSent, EndsAndCanBeReleased) {
  const NothingToSendCase& c = GetParam();
  auto lines = std::make_shared<hxtest::CollectedLines>();
  hx::TStreamThread::Options options;
  options.log = hxtest::CollectedLines::Sink(lines);
  std::unique_ptr<hx::TStreamThread> sender;
  if (c.unreadable != nullptr) {
    sender = std::make_unique<hx::TStreamThread>(c.host, server_.UdpPort(), (dir_.path() / c.unreadable).string(),
                                                 hx::THXAudioFormat::MP3, true, std::move(options));
  } else {
    sender = Start(c.bytes, true, c.host, std::move(options));
  }
  FinishAndRelease(sender);
  EXPECT_TRUE(server_.Datagrams().empty());
  EXPECT_EQ(c.logs, !lines->Get().empty()) << (lines->Get().empty() ? "" : lines->Get().front());
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamThreadNothingSent,
    testing::Values(NothingToSendCase{"MissingFile", "", "missing.mp3", "127.0.0.1", false},
                    NothingToSendCase{"Folder", "", "", "127.0.0.1", false},
                    NothingToSendCase{"WavFile", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(200, '\x01'),
                                      nullptr, "127.0.0.1", false},
                    NothingToSendCase{"SingleFrame", UnpaddedMp3Frames(1), nullptr, "127.0.0.1", false},
                    NothingToSendCase{"SendFails", UnpaddedMp3Frames(20), nullptr, "", true}),
    [](const testing::TestParamInfo<NothingToSendCase>& info) { return std::string(info.param.name); });

using SenderLines = hxtest::CollectedLines;

// Real files of whole frames, with a damaged spot or a second file joined on: every frame that is not
// damaged goes out, one line says what was passed over, and what follows the last frame ends the page
// quietly.
using StreamResyncTest = hxtest::WholeFilePageTest;

TEST_F(StreamResyncTest, TwoFilesJoinedWithTheirOwnTagsSendAllTheirFrames) {
  const auto first = ToneMp3("first", 1.0, 440);
  const auto second = ToneMp3("second", 1.0, 660);
  const std::string first_bytes = hxtest::ReadFileBytes(first);
  std::vector<std::string> expected = FramesOf(first);
  const std::vector<std::string> second_frames = FramesOf(second);
  ASSERT_GT(expected.size(), 30u);
  expected.insert(expected.end(), second_frames.begin(), second_frames.end());

  const std::vector<std::string> sent = SendWhole(first_bytes + hxtest::ReadFileBytes(second));
  EXPECT_EQ(expected.size(), sent.size());
  EXPECT_TRUE(expected == sent) << "the frames of both files, in order";
  // Between the files: the first one's ID3v1 tag, the second one's ID3v2 tag and its Info frame. The
  // second file's ID3v1 tag at the very end goes unsaid.
  const std::size_t join = first_bytes.size() - 128;
  const std::size_t skipped = 128 + (hxtest::ProbeMp3Frames(second).front().pos);
  EXPECT_EQ((std::vector<std::string>{"Skipped " + std::to_string(skipped) + " bytes without an audio frame at byte " +
                                      std::to_string(join) + " of " + file_.string()}),
            lines_->Get());
}

TEST_F(StreamResyncTest, ADamagedFrameCostsThatFrameOnly) {
  const auto mp3 = ToneMp3("tone", 6.0, 440);
  const std::vector<hxtest::ProbedFrame> probed = hxtest::ProbeMp3Frames(mp3);
  ASSERT_GT(probed.size(), 200u);
  std::vector<std::string> expected = FramesOf(mp3);
  std::string bytes = hxtest::ReadFileBytes(mp3);
  const auto damaged_at = static_cast<std::size_t>(probed[100].pos);
  bytes[damaged_at + 1] = 0x00;  // one byte of frame 100's header
  expected.erase(expected.begin() + 100);

  const std::vector<std::string> sent = SendWhole(bytes);
  EXPECT_EQ(expected.size(), sent.size());
  EXPECT_TRUE(expected == sent) << "every frame but the damaged one, in order";
  EXPECT_EQ((std::vector<std::string>{"Skipped " + std::to_string(probed[100].size) + " bytes without an audio frame at byte " +
                                      std::to_string(damaged_at) + " of " + file_.string()}),
            lines_->Get());
}

// A page that fails says so once: a send the network refuses (a broadcast address without leave to
// broadcast: "Permission denied" at every send), a host with no address, a port beyond 16 bits.
TEST_F(StreamThreadTest, APageThatFailsLogsOneLineAndLeavesANote) {
  const struct {
    const char* host;
    int32_t port;  // 0: the server's
    std::string line;
    std::size_t lines;  // the lookup says why a host has no address
  } cases[] = {
      {"255.255.255.255", 0, "Error sending audio file. Error: UDP send to 255.255.255.255:", 1},
      {"", 0, "Error sending audio file. Error: no address for host \"\"", 2},
      {"127.0.0.1", 65536 + 9, "Error sending audio file. UDP port 65545 is outside 1-65535", 1},
      {"127.0.0.1", -1, "Error sending audio file. UDP port -1 is outside 1-65535", 1},
  };
  hxtest::WriteFileBytes(file_, UnpaddedMp3Frames(40));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto lines = std::make_shared<SenderLines>();
    hx::TStreamThread::Options options;
    options.log = SenderLines::Sink(lines);
    auto sender = std::make_unique<hx::TStreamThread>(c.host, c.port != 0 ? c.port : server_.UdpPort(), file_.string(),
                                                      hx::THXAudioFormat::MP3, false, std::move(options));
    const std::shared_ptr<const hx::TPageEndNote> note = sender->EndNote();
    FinishAndRelease(sender);
    const std::vector<std::string> logged = lines->Get();
    ASSERT_EQ(c.lines, logged.size());
    EXPECT_EQ(0u, logged.back().rfind(c.line, 0)) << logged.back();
    EXPECT_EQ(logged.back(), note->Reason().value_or("(none)")) << "the starter hears what the log says";
  }
  EXPECT_EQ(0u, hxtest::SettleDatagrams(server_));
}

TEST_F(StreamThreadTest, APageAskedToEndLeavesNoNote) {
  auto lines = std::make_shared<SenderLines>();
  hx::TStreamThread::Options options;
  options.log = SenderLines::Sink(lines);
  auto sender = Start(UnpaddedMp3Frames(400), false, "127.0.0.1", std::move(options));
  ASSERT_TRUE(server_.WaitForDatagrams(3, 10s));
  const std::shared_ptr<const hx::TPageEndNote> note = sender->EndNote();
  hx::TStreamThread::Release(sender);
  EXPECT_FALSE(note->Reason());
  EXPECT_TRUE(lines->Get().empty());
}

// The play speed on a stepped clock: frame k + 1 leaves when frames 1 to k have played (a padding byte
// adds no play time).
class StreamScheduleTest : public StreamThreadTest {
 protected:
  std::unique_ptr<hx::TStreamThread> StartStepped(const std::string& file_bytes,
                                                  std::shared_ptr<const std::atomic<bool>> halt = nullptr) {
    hx::TStreamThread::Options options;
    options.timer = timer_;
    options.halt = std::move(halt);
    return Start(file_bytes, false, "127.0.0.1", options);
  }
  double SentMs(std::size_t k) const { return hx::ElapsedMs(sent_[0].at, sent_[k].at); }

  std::shared_ptr<hxtest::SteppedTimer> timer_ = std::make_shared<hxtest::SteppedTimer>();
  std::vector<hxtest::TimedDatagram> sent_;
};

TEST_F(StreamScheduleTest, EachFrameLeavesWhenTheFramesBeforeItHavePlayed) {
  const std::vector<bool> padded = {false, true, false, false, true, false, false, false, true, false};
  auto sender = StartStepped(Mp3Frames(padded));
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, padded.size()));
  double played = 0;
  for (std::size_t k = 0; k < padded.size(); ++k) {
    EXPECT_NEAR(played, SentMs(k), 0.001) << "frame " << k;
    played += Mp3FrameMs();
  }
  // The page ends when its last frame has played.
  const auto wait = timer_->WaitForSleeper(5s);
  ASSERT_TRUE(wait);
  EXPECT_NEAR(played, hx::ElapsedMs(sent_[0].at, *wait), 0.001);
  EXPECT_FALSE(sender->Finished());
  timer_->AdvanceTo(*wait);
  FinishAndRelease(sender);
}

TEST_F(StreamScheduleTest, FramesDueDuringAStallGoAtOnceThenThePlaySpeedHolds) {
  auto sender = StartStepped(UnpaddedMp3Frames(30));
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 3));
  const auto wait = timer_->WaitForSleeper(5s);
  ASSERT_TRUE(wait);
  timer_->AdvanceTo(*wait + 100ms);  // the sender wakes 100 ms late
  const double woke_ms = hx::ElapsedMs(sent_[0].at, timer_->Now());
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 12));
  std::size_t caught_up = 0;
  for (std::size_t k = 3; k < sent_.size(); ++k) {
    const double due_ms = k * Mp3FrameMs();
    EXPECT_NEAR(std::max(due_ms, woke_ms), SentMs(k), 0.001) << "frame " << k;
    caught_up += due_ms < woke_ms ? 1 : 0;
  }
  EXPECT_GE(caught_up, 3u) << "the frames due during the stall left together";
  hx::TStreamThread::Release(sender);
}

TEST_F(StreamScheduleTest, ReleaseDuringAPacingWaitEndsThePageAtOnce) {
  auto sender = StartStepped(UnpaddedMp3Frames(400));
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 3));
  ASSERT_TRUE(timer_->WaitForSleeper(5s));
  const auto asked_at = timer_->Now();
  auto released = std::async(std::launch::async, [&] { hx::TStreamThread::Release(sender); });
  const bool at_once = released.wait_for(5s) == std::future_status::ready;
  if (!at_once) timer_->Interrupt();  // let the sender end so that the test can report
  EXPECT_TRUE(at_once) << "the release did not wait for the clock";
  released.get();
  EXPECT_EQ(asked_at, timer_->Now());
  EXPECT_EQ(3u, hxtest::SettleDatagrams(server_)) << "no frame after the release";
}

// The halt flag (what a signal handler sets) stops the page by itself: the frames that fell due while
// the sender was held do not go out, although nobody asked the sender to terminate.
TEST_F(StreamScheduleTest, AHaltFlagSendsNoFurtherFrameEvenWithFramesDue) {
  const auto halt = std::make_shared<std::atomic<bool>>(false);
  auto sender = StartStepped(UnpaddedMp3Frames(400), halt);
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 3));
  const auto wait = timer_->WaitForSleeper(5s);
  ASSERT_TRUE(wait);
  halt->store(true);
  timer_->AdvanceTo(*wait + 500ms);  // about 19 frames due at once
  EXPECT_TRUE(sender->WaitFor(5s)) << "the page did not end on the flag";
  EXPECT_EQ(3u, hxtest::SettleDatagrams(server_)) << "no frame after the flag";
  hx::TStreamThread::Release(sender);
}

}  // namespace
