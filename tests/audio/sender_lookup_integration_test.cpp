// Page senders whose destination is a host name: the lookup stays off the schedule (a slow one moves no
// packet), a name that does not resolve costs one log line and one more when it does, a file page looks
// its host up once and loses no frame, and a file page that cannot end is let go within a bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/page_senders.h"
#include "audio/stream_thread.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "audio/support/stepped_timer.h"
#include "platform/support/scripted_lookup.h"

namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;
using hxtest::Address;
using hxtest::ScriptedLookup;

constexpr const char* kHost = "paging.test";

class SenderLookupTest : public hxtest::LivePageTest {
 protected:
  ~SenderLookupTest() override { lookup_->Hold(false); }  // lets a held lookup's thread end

  hx::ResolverOptions Lookup(std::chrono::milliseconds refresh = 5000ms, std::chrono::milliseconds retry = 1000ms) {
    hx::ResolverOptions options;
    options.lookup = ScriptedLookup::Use(lookup_);
    options.refresh = refresh;
    options.retry = retry;
    options.known = known_;  // this test's pages share what they found, no other test's
    return options;
  }

  // A file page of `frames` MPEG frames to kHost, looked up through the scripted lookup.
  std::unique_ptr<hx::TStreamThread> StartFilePage(int frames) {
    const auto file = dir_.path() / "page.mp3";
    hxtest::WriteFileBytes(file, hxtest::UnpaddedMp3Frames(frames));
    hx::TStreamThread::Options options;
    options.lookup = Lookup();
    return std::make_unique<hx::TStreamThread>(kHost, server_.UdpPort(), file.string(), THXAudioFormat::MP3, false,
                                               std::move(options));
  }

  std::shared_ptr<ScriptedLookup> lookup_ = std::make_shared<ScriptedLookup>();
  std::shared_ptr<hx::KnownAddresses> known_ = std::make_shared<hx::KnownAddresses>();
};

TEST_F(SenderLookupTest, ASlowLookupMovesNoPacketOfTheLiveSchedule) {
  lookup_->Set(Address("127.0.0.1"));
  auto timer = std::make_shared<hxtest::SteppedTimer>();
  hx::TLiveIntercomThread::Options options;
  options.timer = timer;
  options.capture = [samples = hxtest::MakeTone(8000, 1.5, 1000, 8000)](int32_t, int32_t) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::HeldCapture>(samples));
  };
  // Looked up again at once, and that lookup hangs for the rest of the page.
  options.lookup = Lookup(1ms, 1ms);
  auto page = StartPage(THXAudioFormat::uLaw, {}, {kHost}, std::move(options));
  ASSERT_TRUE(lookup_->WaitAnswered(1));
  lookup_->Hold(true);
  ASSERT_TRUE(lookup_->WaitCalls(2));

  std::vector<hxtest::TimedDatagram> sent;
  ASSERT_TRUE(hxtest::StepUntil(*timer, server_, sent, 12)) << "the sender kept to its schedule";
  for (std::size_t n = 2; n < sent.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    EXPECT_GE(sent[n].at, sent[0].at + n * 20ms);
    EXPECT_LE(sent[n].at, sent[0].at + n * 20ms + 1ms);
    EXPECT_EQ(static_cast<uint16_t>(hxtest::RtpSequence(sent[n - 1].bytes) + 1), hxtest::RtpSequence(sent[n].bytes));
  }
  // The lookup that began before the hold may have answered first, so the hung one is the second or
  // the third; no lookup starts while it hangs.
  EXPECT_EQ(1, lookup_->Unanswered());
  timer->Interrupt();
  EXPECT_TRUE(StopPage(page));
}

// A live page whose host does not resolve at first: nothing is sent and one line says why; once the
// name resolves the page reaches the server and one more line says so. Never a line per packet.
class UnresolvedLivePage : public SenderLookupTest, public testing::WithParamInterface<THXAudioFormat> {};

TEST_P(UnresolvedLivePage, IsLoggedOnceAndOnceMoreWhenTheNameResolves) {
  const int rate = GetParam() == THXAudioFormat::uLaw ? 8000 : 44100;
  const auto tone = dir_.path() / "tone.raw";
  hxtest::WriteFileBytes(tone, hxtest::MakeTone(rate, 20.0, 1000, 8000));
  hx::TLiveIntercomThread::Options options;
  options.lookup = Lookup(50ms, 50ms);
  auto page = StartPage(GetParam(), tone, {kHost}, std::move(options));
  // A second of the page with the name failing about 20 times.
  ASSERT_TRUE(lookup_->WaitAnswered(20));
  EXPECT_EQ(0u, server_.Datagrams().size());
  lookup_->Set(Address("127.0.0.1"));
  EXPECT_TRUE(server_.WaitForDatagrams(10, 10s));
  EXPECT_TRUE(WaitForLogs("Host \"paging.test\" resolves again: 127.0.0.1", 1, 5s));
  ASSERT_TRUE(StopPage(page));
  std::vector<std::string> about_sending;  // the ring's own lines aside
  for (const std::string& line : Logs()) {
    if (line.find("paging.test") != std::string::npos || line.find("Error") != std::string::npos) {
      about_sending.push_back(line);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Cannot resolve host \"paging.test\": Name or service not known",
                                      "Host \"paging.test\" resolves again: 127.0.0.1"}),
            about_sending);
}

INSTANTIATE_TEST_SUITE_P(Formats, UnresolvedLivePage, testing::Values(THXAudioFormat::uLaw, THXAudioFormat::MP3),
                         [](const testing::TestParamInfo<THXAudioFormat>& info) {
                           return std::string(info.param == THXAudioFormat::uLaw ? "ULaw" : "Mp3");
                         });

TEST_F(SenderLookupTest, AFilePageLooksItsHostUpOnceAndLosesNoFrame) {
  lookup_->Set(Address("127.0.0.1"));
  lookup_->Hold(true);  // the first lookup is slow
  auto sender = StartFilePage(30);
  ASSERT_TRUE(lookup_->WaitCalls(1));
  std::this_thread::sleep_for(100ms);
  lookup_->Hold(false);
  EXPECT_TRUE(server_.WaitForDatagrams(30, 10s));
  EXPECT_TRUE(hx::TStreamThread::Release(sender, 10s));
  EXPECT_EQ(30u, hxtest::SettleDatagrams(server_));
  EXPECT_EQ(1, lookup_->Calls());
}

TEST_F(SenderLookupTest, ATerminateEndsAFilePageThatWaitsForItsHost) {
  lookup_->Set(Address("127.0.0.1"));
  lookup_->Hold(true);  // the lookup never answers while the page runs
  auto sender = StartFilePage(30);
  ASSERT_TRUE(lookup_->WaitCalls(1));
  EXPECT_TRUE(hx::TStreamThread::Release(sender, 5s)) << "the page ended without waiting for the lookup";
  EXPECT_EQ(0u, hxtest::SettleDatagrams(server_));
}

// A file page whose file never opens (a pipe nobody writes to) cannot end when asked: its starter gives
// up after the bound and lets it go; the page frees itself once its body ends.
TEST_F(SenderLookupTest, AFilePageThatCannotEndIsLetGoWithinTheBound) {
  const auto fifo = dir_.path() / "page.mp3";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const int before = hx::RunningPageSenders();
  auto sender = std::make_unique<hx::TStreamThread>("127.0.0.1", server_.UdpPort(), fifo.string(),
                                                    THXAudioFormat::MP3, false);
  EXPECT_EQ(before + 1, hx::RunningPageSenders());
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(hx::TStreamThread::Release(sender, 200ms));
  EXPECT_EQ(nullptr, sender);
  EXPECT_EQ(before + 1, hx::RunningPageSenders()) << "let go, still running";
  // A writer that opens and closes the pipe lets the body read an empty file and end.
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(writer);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (hx::RunningPageSenders() != before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(before, hx::RunningPageSenders()) << "the sender freed itself";
  EXPECT_EQ(0u, hxtest::SettleDatagrams(server_));
}

}  // namespace
