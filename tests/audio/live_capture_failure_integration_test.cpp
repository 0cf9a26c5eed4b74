// A real-time page whose recording device is missing or fails while it runs: the page ends by itself,
// logs why and keeps the reason for its starter; a page that was asked to end keeps no reason.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "platform/file_capture.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"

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
  // Waits (bounded) until the page has ended and released itself.
  static bool Gone(const std::weak_ptr<hx::TLiveIntercomThread>& page) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!page.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return page.expired();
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
