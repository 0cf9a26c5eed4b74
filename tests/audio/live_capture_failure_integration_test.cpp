// A real-time page whose recording device is missing, fails, or stops delivering while it runs (a read
// that never comes back): the page ends by itself, logs why and keeps the reason for its starter; a
// page that was asked to end keeps no reason, and ends when asked even while its read is stuck.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "audio/support/stalling_capture.h"
#include "platform/file_capture.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;

// Lets a capture open only once the test has taken the page's end note, so a page that fails at once
// cannot be gone before the test looks at it.
class Gate {
 public:
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    wake_.notify_all();
  }
  // Bounded, so a test that never opens it still ends.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, 10s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

// The inner capture behind the gate; with `fail_after` blocks delivered, the next read fails as a
// device that has gone away.
class GatedCapture final : public hx::CaptureInput {
 public:
  GatedCapture(std::unique_ptr<hx::CaptureInput> inner, std::shared_ptr<Gate> gate, int fail_after)
      : inner_(std::move(inner)), gate_(std::move(gate)), fail_after_(fail_after) {}
  void Init() override {
    gate_->Wait();
    inner_->Init();
  }
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override {
    if (fail_after_ >= 0 && delivered_ >= fail_after_) throw hx::CaptureError("Device unplugged");
    ++delivered_;
    return inner_->GetData(dest, wanted);
  }
  void Flush() noexcept override { inner_->Flush(); }
  void Abort() noexcept override {
    gate_->Open();
    inner_->Abort();
  }

 private:
  const std::unique_ptr<hx::CaptureInput> inner_;
  const std::shared_ptr<Gate> gate_;
  const int fail_after_;  // -1: never
  int delivered_ = 0;
};

class LiveCaptureFailureTest : public hxtest::LivePageTest {
 protected:
  // A page whose capture is the real device `RecordingDevice` (fail_after -1) or a tone file that fails
  // after that many blocks.
  std::shared_ptr<hx::TLiveIntercomThread> Start(THXAudioFormat format, int fail_after) {
    const std::string tone = (dir_.path() / "tone.raw").string();
    const int rate = format == THXAudioFormat::uLaw ? 8000 : 44100;
    hxtest::WriteFileBytes(tone, hxtest::MakeTone(rate, 3.0, 1000, 8000));
    hx::TLiveIntercomThread::Options options;
    options.capture = [gate = gate_, tone, fail_after](int32_t device, int32_t sample_rate) {
      std::unique_ptr<hx::CaptureInput> inner;
      if (fail_after < 0) {
        inner = std::make_unique<hx::PortAudioCapture>(device, sample_rate);
      } else {
        inner = std::make_unique<hx::FileCapture>(tone, sample_rate, /*loop=*/true);
      }
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<GatedCapture>(std::move(inner), gate, fail_after));
    };
    return StartPage(format, {}, {"127.0.0.1"}, std::move(options)).lock();
  }
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(LiveCaptureFailureTest, APageThatCannotRecordEndsByItselfAndSaysWhy) {
  struct Case {
    const char* name;
    THXAudioFormat format;
    int fail_after;
    std::string reason;
    bool sent_before;
  };
  const Case cases[] = {
      {"mu-law, no such device", THXAudioFormat::uLaw, -1, "Error capturing audio: Recording device 4000 not found", false},
      {"MP3, no such device", THXAudioFormat::MP3, -1, "Error capturing audio: Recording device 4000 not found", false},
      {"mu-law, device lost", THXAudioFormat::uLaw, 60, "Error capturing audio: Device unplugged", true},
      {"MP3, device lost", THXAudioFormat::MP3, 60, "Error capturing audio: Device unplugged", true},
  };
  hx::RecordingDevice = 4000;  // far beyond any list of recording devices
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_ = std::make_shared<Gate>();
    const std::size_t before = hxtest::SettleDatagrams(server_);
    std::shared_ptr<hx::TLiveIntercomThread> page = Start(c.format, c.fail_after);
    ASSERT_TRUE(page);
    const std::shared_ptr<const hx::TPageEndNote> note = page->EndNote();
    const std::weak_ptr<hx::TLiveIntercomThread> held = page;
    page.reset();
    EXPECT_FALSE(note->Reason()) << "no reason while the page runs";
    gate_->Open();

    ASSERT_TRUE(Gone(held)) << "the page ended by itself";
    EXPECT_EQ(c.reason, note->Reason().value_or("<none>"));
    EXPECT_TRUE(WaitForLogs(c.reason, 1, 5s)) << "the log line stays";
    const std::size_t sent = hxtest::SettleDatagrams(server_) - before;
    EXPECT_EQ(c.sent_before, sent > 0) << sent;
  }
}

class LiveCaptureStallTest : public hxtest::LivePageTest {
 protected:
  // A page whose capture plays a looping tone for `blocks` reads, then never comes back from the next;
  // `stall_` is its stall.
  std::shared_ptr<hx::TLiveIntercomThread> Start(THXAudioFormat format, int blocks) {
    stall_ = stalls_.emplace_back(std::make_shared<hxtest::CaptureStall>());
    const std::string tone = (dir_.path() / "tone.raw").string();
    hxtest::WriteFileBytes(tone, hxtest::MakeTone(format == THXAudioFormat::uLaw ? 8000 : 44100, 3.0, 1000, 8000));
    hx::TLiveIntercomThread::Options options;
    options.capture = [tone, blocks, stall = stall_](int32_t, int32_t sample_rate) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hxtest::StallingCapture>(
          std::make_unique<hx::FileCapture>(tone, sample_rate, /*loop=*/true), blocks, stall));
    };
    return StartPage(format, {}, {"127.0.0.1"}, std::move(options)).lock();
  }
  // Lets the stuck reads come back and waits (bounded) until the threads that were let go have ended
  // and released their inputs.
  ~LiveCaptureStallTest() override {
    for (const auto& stall : stalls_) {
      stall->LetGo();
      EXPECT_TRUE(stall->WaitInputGone(5s));
    }
  }

  std::shared_ptr<hxtest::CaptureStall> stall_;
  std::vector<std::shared_ptr<hxtest::CaptureStall>> stalls_;
};

TEST_F(LiveCaptureStallTest, APageWhoseDeviceStopsDeliveringEndsAndSaysWhyAndTheNextPageWorks) {
  const std::string reason = "Error capturing audio: The recording device stopped delivering sound";
  // mu-law: 0.8 s of blocks, so packets leave before the stall; MP3: 0.5 s.
  for (const auto& [format, blocks] : {std::pair{THXAudioFormat::uLaw, 40}, std::pair{THXAudioFormat::MP3, 44}}) {
    SCOPED_TRACE(hx::AudioFormatText(format));
    const std::size_t before = hxtest::SettleDatagrams(server_);
    std::shared_ptr<hx::TLiveIntercomThread> page = Start(format, blocks);
    ASSERT_TRUE(page);
    const std::shared_ptr<const hx::TPageEndNote> note = page->EndNote();
    const std::weak_ptr<hx::TLiveIntercomThread> held = page;
    page.reset();
    ASSERT_TRUE(stall_->WaitStuck(10s));

    ASSERT_TRUE(Gone(held, 15s)) << "the page ended by itself";
    EXPECT_TRUE(stall_->Stuck()) << "while the read was still stuck";
    EXPECT_EQ(reason, note->Reason().value_or("<none>"));
    EXPECT_TRUE(WaitForLogs(reason, 1, 5s));
    EXPECT_GT(hxtest::SettleDatagrams(server_), before) << "it sent what came before the stall";

    // The stuck read holds nothing the next page needs.
    const auto tone = dir_.path() / "next.raw";
    hxtest::WriteFileBytes(tone, hxtest::MakeTone(format == THXAudioFormat::uLaw ? 8000 : 44100, 3.0, 1000, 8000));
    const std::size_t next_before = hxtest::SettleDatagrams(server_);
    auto next = StartPage(format, tone);
    EXPECT_TRUE(hxtest::Eventually([&] { return hxtest::PageDatagrams(server_).size() >= next_before + 10; }, 10s))
        << "the next page goes out";
    EXPECT_TRUE(stall_->Stuck());
    ASSERT_TRUE(StopPage(next));
  }
}

TEST_F(LiveCaptureStallTest, APageWhoseReadIsStuckEndsAtOnceWhenAsked) {
  std::shared_ptr<hx::TLiveIntercomThread> page = Start(THXAudioFormat::uLaw, 10);
  const std::shared_ptr<const hx::TPageEndNote> note = page->EndNote();
  const std::weak_ptr<hx::TLiveIntercomThread> held = page;
  page.reset();
  ASSERT_TRUE(stall_->WaitStuck(10s));
  // As at the program's end: the page is asked to end long before the stall would end it.
  ASSERT_TRUE(StopPage(held)) << "the page ended although its read never came back";
  EXPECT_TRUE(stall_->Stuck());
  EXPECT_FALSE(note->Reason());
}

TEST_F(LiveCaptureFailureTest, APageAskedToEndKeepsNoReason) {
  std::shared_ptr<hx::TLiveIntercomThread> page = Start(THXAudioFormat::uLaw, -1);
  const std::shared_ptr<const hx::TPageEndNote> note = page->EndNote();
  const std::weak_ptr<hx::TLiveIntercomThread> held = page;
  page.reset();
  // The capture opens only after the stop (the stop opens the gate); whatever it does then belongs to
  // the stop.
  ASSERT_TRUE(StopPage(held));
  gate_->Open();
  EXPECT_FALSE(note->Reason());
}

}  // namespace
