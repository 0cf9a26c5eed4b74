// A live page measures what it sends: the level a reader on another thread sees while a page of each
// mode plays a tone (mu-law after the page's gain, the MP3 encoder's input as captured).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "audio/input_level.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"

namespace {

using namespace std::chrono_literals;

class LiveLevelTest : public hxtest::LivePageTest {};

TEST_F(LiveLevelTest, APageOfEitherModeHandsTheLevelOfWhatItSendsToItsReaders) {
  struct Case {
    hx::THXAudioFormat format;
    int rate;
    double dbfs;  // the tone's peak as sent: 8000 of 32768, lifted by the gain of 1.4 for mu-law
  };
  for (const Case& c : {Case{hx::THXAudioFormat::uLaw, 8000, -9.3}, Case{hx::THXAudioFormat::MP3, 44100, -12.3}}) {
    SCOPED_TRACE(hx::AudioFormatText(c.format));
    const auto tone = dir_.path() / ("tone" + std::to_string(c.rate) + ".raw");
    hxtest::WriteFileBytes(tone, hxtest::MakeTone(c.rate, 3.0, 1000, 8000));
    hx::TLiveIntercomThread::Options options;
    options.level = std::make_shared<hx::TInputLevel>();
    auto page = StartPage(c.format, tone, {"127.0.0.1"}, options);
    // Read as the window does, from its own thread, a few times a second.
    hx::TInputLevel::TReader reader;
    options.level->Read(reader);
    uint32_t blocks = 0;
    uint32_t peak = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         blocks < 20 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(80ms);
      const hx::TInputLevel::TReading reading = options.level->Read(reader);
      blocks += reading.blocks;
      peak = std::max(peak, reading.peak);
    }
    EXPECT_GE(blocks, 20u);
    EXPECT_NEAR(c.dbfs, hx::PeakDbfs(peak), 0.5);
    EXPECT_TRUE(StopPage(page));
  }
}

}  // namespace
