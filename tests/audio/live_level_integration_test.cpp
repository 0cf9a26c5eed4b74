// The input level as the meters read it: the same tone reads the same through the recording options
// dialog's listener and during a live page of either mode (the recording device's signal, before the
// mu-law page's gain), and the clip mark lights where that gain makes what a page sends clip.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "audio/device_listener.h"
#include "audio/input_level.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "platform/file_capture.h"

namespace {

using namespace std::chrono_literals;

// What a meter shows of a level over 20 blocks: its highest value and whether it ever clipped.
struct TMeterSeen {
  int value = 0;
  bool clipped = false;
  uint32_t blocks = 0;
};

// Read as the window does, from its own thread, a few times a second, through the meter's ballistics.
TMeterSeen Watch(const std::shared_ptr<hx::TInputLevel>& level) {
  TMeterSeen seen;
  hx::TMeterBallistics meter;
  hx::TInputLevel::TReader reader;
  level->Read(reader);
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       seen.blocks < 20 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(80ms);
    const hx::TInputLevel::TReading reading = level->Read(reader);
    seen.blocks += reading.blocks;
    const hx::TMeterShow show = meter.Next(hx::LevelClock::now(), reading);
    seen.value = std::max(seen.value, show.value);
    seen.clipped = seen.clipped || show.clipping;
  }
  return seen;
}

class LiveLevelTest : public hxtest::LivePageTest {
 protected:
  // A tone whose peak is `dbfs`, at the rate of a page in `format`.
  std::filesystem::path Tone(double dbfs, hx::THXAudioFormat format) {
    const int rate = RateOf(format);
    const auto path = dir_.path() / ("tone" + std::to_string(rate) + "_" + std::to_string(std::lround(-dbfs)) + ".raw");
    const int amplitude = static_cast<int>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
    hxtest::WriteFileBytes(path, hxtest::MakeTone(rate, 3.0, 1000, amplitude));
    return path;
  }
  static int RateOf(hx::THXAudioFormat format) {
    return format == hx::THXAudioFormat::uLaw ? hx::TLiveIntercomThread::kULawRate : hx::TLiveIntercomThread::kMp3Rate;
  }

  TMeterSeen ThroughTheDialog(double dbfs, hx::THXAudioFormat greeting) {
    const std::string file = Tone(dbfs, greeting).string();
    hx::TDeviceListener listener(-1, greeting, [file](int32_t, int32_t rate) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(file, rate, /*loop=*/true));
    });
    return Watch(listener.Level());
  }

  TMeterSeen DuringAPage(double dbfs, hx::THXAudioFormat format) {
    hx::TLiveIntercomThread::Options options;
    options.level = std::make_shared<hx::TInputLevel>();
    auto page = StartPage(format, Tone(dbfs, format), {"127.0.0.1"}, options);
    const TMeterSeen seen = Watch(options.level);
    EXPECT_TRUE(StopPage(page));
    return seen;
  }
};

TEST_F(LiveLevelTest, AToneReadsTheSameInTheDialogAndDuringAPageOfEitherMode) {
  struct Case {
    double dbfs;
    int value;          // the input's level on the meter's scale (-60..0 dBFS as 0..100)
    bool ulaw_clips;    // the mu-law page's gain of 1.4 (+2.9 dB) takes the tone past full scale
  };
  for (const Case& c : {Case{-24.0, 60, false}, Case{-12.0, 80, false}, Case{-2.0, 97, true}}) {
    SCOPED_TRACE(std::to_string(c.dbfs) + " dBFS");
    for (const hx::THXAudioFormat greeting : {hx::THXAudioFormat::MP3, hx::THXAudioFormat::uLaw}) {
      SCOPED_TRACE(std::string("the dialog under a server that greets with ") + hx::AudioFormatText(greeting));
      const TMeterSeen dialog = ThroughTheDialog(c.dbfs, greeting);
      EXPECT_GE(dialog.blocks, 20u);
      EXPECT_NEAR(c.value, dialog.value, 2);
      EXPECT_FALSE(dialog.clipped) << "the input itself never clips";
    }
    for (const hx::THXAudioFormat format : {hx::THXAudioFormat::MP3, hx::THXAudioFormat::uLaw}) {
      SCOPED_TRACE(std::string("a page in ") + hx::AudioFormatText(format));
      const TMeterSeen page = DuringAPage(c.dbfs, format);
      EXPECT_GE(page.blocks, 20u);
      EXPECT_NEAR(c.value, page.value, 2);
      EXPECT_EQ(format == hx::THXAudioFormat::uLaw && c.ulaw_clips, page.clipped)
          << "the clip mark says whether what the page sends clips";
    }
  }
}

}  // namespace
