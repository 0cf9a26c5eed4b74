// The real-time sender's packet schedule on a stepped clock: the first two packets back to back, then
// one every 20 ms measured from the first, late packets a pause apart after a stall, a terminate during
// a pacing wait that ends the page without the clock moving on and without the packet being paced, and
// the operator's stop, after which the ring's last second still goes out on the schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mulaw_conversion.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "audio/support/stepped_timer.h"

namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;

class LiveScheduleTest : public hxtest::LivePageTest {
 protected:
  std::weak_ptr<hx::TLiveIntercomThread> Start() {
    hx::TLiveIntercomThread::Options options;
    options.timer = timer_;
    // 1.5 s of audio at once: the ring never runs dry while the test moves the clock.
    options.capture = [samples = tone_](int32_t, int32_t) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::HeldCapture>(samples));
    };
    return StartPage(THXAudioFormat::uLaw, {}, {"127.0.0.1"}, std::move(options));
  }
  hx::PaceClock::time_point Due(std::size_t n) const { return sent_[0].at + n * 20ms; }
  void ExpectNoPacketLost() const {
    for (std::size_t n = 1; n < sent_.size(); ++n) {
      EXPECT_EQ(static_cast<uint16_t>(hxtest::RtpSequence(sent_[n - 1].bytes) + 1), hxtest::RtpSequence(sent_[n].bytes));
    }
  }

  // Moves the clock to each wait's deadline until the page has ended, stamping what it sent.
  bool StepUntilGone(const std::weak_ptr<hx::TLiveIntercomThread>& page) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!page.expired() && std::chrono::steady_clock::now() < deadline) {
      const auto wait = timer_->WaitForSleeper(20ms);
      if (!wait) continue;
      Record();
      timer_->AdvanceTo(*wait);
    }
    Record();
    return page.expired();
  }
  void Record() {
    hxtest::SettleDatagrams(server_);
    const auto received = hxtest::PageDatagrams(server_);
    for (std::size_t i = sent_.size(); i < received.size(); ++i) sent_.push_back({timer_->Now(), received[i].bytes});
  }

  const std::string tone_ = hxtest::MakeTone(8000, 1.5, 1000, 8000);
  std::shared_ptr<hxtest::SteppedTimer> timer_ = std::make_shared<hxtest::SteppedTimer>();
  std::vector<hxtest::TimedDatagram> sent_;
};

TEST_F(LiveScheduleTest, PacketNLeavesNTimes20MsAfterTheFirst) {
  auto page = Start();
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 12));
  EXPECT_LE(sent_[1].at - sent_[0].at, 1ms) << "packets 0 and 1 back to back";
  for (std::size_t n = 2; n < sent_.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    EXPECT_GE(sent_[n].at, Due(n));
    EXPECT_LE(sent_[n].at, Due(n) + 1ms);
  }
  ExpectNoPacketLost();
  ASSERT_TRUE(StopPage(page));
}

TEST_F(LiveScheduleTest, AfterAStallLatePacketsGoAPauseApartUntilBackOnSchedule) {
  auto page = Start();
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 5));
  // The sender waits for packet 5's due time; it wakes 200 ms late.
  const auto wait = timer_->WaitForSleeper(5s);
  ASSERT_TRUE(wait);
  timer_->AdvanceTo(*wait + 200ms);
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 25));
  std::size_t late = 0;
  for (std::size_t n = 6; n < sent_.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    EXPECT_GE(sent_[n].at, Due(n)) << "never early";
    if (sent_[n].at > Due(n) + 1ms) {
      ++late;
      EXPECT_EQ(1ms, sent_[n].at - sent_[n - 1].at) << "a late packet goes one pause after the one before";
    } else {
      EXPECT_GT(sent_[n].at - sent_[n - 1].at, 1ms) << "back on schedule, not catching up any further";
    }
  }
  EXPECT_GE(late, 8u) << "the stall left about ten packets late";
  EXPECT_LE(sent_.back().at, Due(sent_.size() - 1) + 1ms) << "the schedule is met again";
  ExpectNoPacketLost();
  ASSERT_TRUE(StopPage(page));
}

TEST_F(LiveScheduleTest, AStopSendsTheRingsLastSecondOnScheduleThenEnds) {
  auto page = Start();
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 4));
  // The ring holds the rest of the 1.5 s the capture handed over at once: more than a second of it.
  if (auto sender = page.lock()) sender->set_stopped(true);
  ASSERT_TRUE(StepUntilGone(page)) << "the page ended by itself after the stop";
  ASSERT_EQ(5u + hx::TLiveIntercomThread::kLastPackets, sent_.size())
      << "the packet being paced at the stop, then a second of packets";
  for (std::size_t n = 2; n < sent_.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    EXPECT_GE(sent_[n].at, Due(n));
    EXPECT_LE(sent_[n].at, Due(n) + 1ms);
  }
  ExpectNoPacketLost();
  std::vector<uint8_t> expected;
  hx::ConvertPCMToULaw(tone_.data(), static_cast<int32_t>(tone_.size()), expected, 1.4);
  for (std::size_t n = 0; n < sent_.size(); ++n) {
    ASSERT_EQ(std::string(expected.begin() + 160 * n, expected.begin() + 160 * (n + 1)), sent_[n].bytes.substr(12))
        << "packet " << n << " holds the capture in order";
  }
}

// A device that is slow to hand out its first block (a sound server that has just started) is given
// longer than the silence that ends a running page, but not for ever.
TEST_F(LiveScheduleTest, TheFirstBlockMayComeLaterThanTheSilenceThatEndsAPage) {
  hx::TLiveIntercomThread::Options options;
  options.timer = timer_;
  options.capture = [](int32_t, int32_t) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::HeldCapture>(""));  // nothing yet
  };
  auto page = StartPage(THXAudioFormat::uLaw, {}, {"127.0.0.1"}, std::move(options));
  const std::shared_ptr<const hx::TPageEndNote> note = page.lock()->EndNote();
  ASSERT_TRUE(timer_->WaitForSleeper(5s));
  const hx::PaceClock::time_point start = timer_->Now();
  const auto run_to = [&](std::chrono::milliseconds since_start) {
    while (!page.expired() && timer_->Now() < start + since_start) {
      if (timer_->WaitForSleeper(5s)) timer_->AdvanceTo(std::min(timer_->Now() + 250ms, start + since_start));
    }
  };
  run_to(hx::TLiveIntercomThread::kCaptureSilenceLimit + 2s);
  EXPECT_FALSE(page.expired()) << "still waiting for the device's first block";
  run_to(hx::TLiveIntercomThread::kFirstBlockLimit + 1s);
  EXPECT_TRUE(Gone(page));
  EXPECT_EQ("Error capturing audio: The recording device stopped delivering sound", note->Reason().value_or(""));
}

// Three ways a page is asked to end at once: the program's end asks it to terminate, then sets
// `stopped`; a page replaced by the next one is only asked to terminate; and a page already stopped
// (sending what was said before "Stop Audio") is asked to terminate when the next page starts. Each ends
// the page during a pacing wait without the clock moving on, and once Terminate has returned nothing
// more of the page goes out, not even the packet being paced: the next page never has this one's
// packets after its own.
enum class StopBy { ProgramEnd, NextPage, StoppedThenNextPage };

std::string StopByName(StopBy by) {
  switch (by) {
    case StopBy::ProgramEnd: return "ProgramEnd";
    case StopBy::NextPage: return "NextPage";
    case StopBy::StoppedThenNextPage: return "StoppedThenNextPage";
  }
  return "";
}

class LiveScheduleStop : public LiveScheduleTest, public testing::WithParamInterface<StopBy> {};

TEST_P(LiveScheduleStop, DuringAPacingWaitEndsThePageAtOnce) {
  auto page = Start();
  ASSERT_TRUE(hxtest::StepUntil(*timer_, server_, sent_, 4));
  const auto wait = timer_->WaitForSleeper(5s);
  ASSERT_TRUE(wait);
  const auto stopped_at = timer_->Now();
  ASSERT_LT(stopped_at + 10ms, *wait) << "the sender waits for packet 4's due time";
  if (auto sender = page.lock()) {
    if (GetParam() == StopBy::StoppedThenNextPage) sender->set_stopped(true);
    sender->Terminate();
    if (GetParam() == StopBy::ProgramEnd) sender->set_stopped(true);
  }
  const std::size_t at_terminate = hxtest::SettleDatagrams(server_);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!page.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  if (!page.expired()) timer_->Interrupt();  // let it end so that the fixture can finish
  EXPECT_TRUE(page.expired()) << "the page ended and released itself without the clock moving";
  EXPECT_EQ(stopped_at, timer_->Now());
  EXPECT_EQ(4u, at_terminate);
  EXPECT_EQ(4u, hxtest::SettleDatagrams(server_)) << "nothing after the terminate, not even the packet being paced";
}

INSTANTIATE_TEST_SUITE_P(Requests, LiveScheduleStop,
                         testing::Values(StopBy::ProgramEnd, StopBy::NextPage, StopBy::StoppedThenNextPage),
                         [](const testing::TestParamInfo<StopBy>& info) { return StopByName(info.param); });

}  // namespace
