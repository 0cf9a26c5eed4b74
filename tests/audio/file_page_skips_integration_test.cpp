// The file sender past what is not audio: tags in front whose pictures hold frame-like bytes, a stop
// during a long search through junk, and the log lines of a file with many damaged spots.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_len.h"
#include "audio/stream_thread.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/file_page_fixture.h"
#include "audio/support/stepped_timer.h"

namespace {

using namespace std::chrono_literals;

// A picture of noise holding two headers a frame apart, as 2 noise pictures in 40 do by chance; its
// frames are filled with a byte no real frame of these tests holds.
std::string PictureWithFramePair(unsigned seed) {
  std::string pair = hxtest::UnpaddedMp3Frames(2);
  for (std::size_t i = 0; i < pair.size(); ++i) {
    if (i % 417 >= 4) pair[i] = '\x77';
  }
  return hxtest::NoiseBytes(3000, seed) + pair + hxtest::NoiseBytes(3000, seed + 1);
}

using FilePageTagsTest = hxtest::WholeFilePageTest;

TEST_F(FilePageTagsTest, NothingOfATagsPictureIsSent) {
  // lame's file has a small tag of its own, an Info frame, the frames and an ID3v1 tag at the end.
  const auto mp3 = ToneMp3("tone", 1.0, 440);
  const std::string tone = hxtest::ReadFileBytes(mp3);
  const std::vector<std::string> frames = FramesOf(mp3);
  ASSERT_GT(frames.size(), 30u);
  const struct {
    const char* name;
    std::string tags;
  } cases[] = {
      {"OneTag", hxtest::Id3v2TagWithPicture(PictureWithFramePair(1))},
      {"TagsInARow", hxtest::Id3v2TagWithPicture(PictureWithFramePair(3)) +
                         hxtest::Id3v2TagWithPicture(PictureWithFramePair(5), 4)},
      {"TagWithFooter", hxtest::Id3v2TagWithPicture(PictureWithFramePair(7), 4, 0x10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearDatagrams();
    lines_ = std::make_shared<hxtest::CollectedLines>();
    const std::vector<std::string> sent = SendWhole(c.tags + tone);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(frames.front(), sent.front()) << "the first datagram is the file's first frame";
    EXPECT_EQ(frames.size(), sent.size());
    EXPECT_TRUE(frames == sent) << "the file's frames, in order, and nothing else";
    EXPECT_TRUE(lines_->Get().empty()) << lines_->Get().front();
  }
}

// CPU time this process has used so far.
std::chrono::nanoseconds ProcessCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

using FilePageJunkTest = hxtest::FilePageTest;

// 32 MB of frame headers 4 bytes apart, none where a frame would end: each byte is a candidate, so a
// search through it takes the longest a search can (about half a second here).
TEST_F(FilePageJunkTest, AStopEndsASearchThroughLongJunk) {
  std::string junk;
  junk.reserve(32u << 20);
  while (junk.size() < (32u << 20)) junk += std::string("\xFF\xFB\x90\xC4", 4);
  // The processor time loading the file and the whole search take on this machine, in this build:
  // counted, like the release below, in processor time, which a busy machine does not stretch as it does
  // the clock's.
  std::chrono::nanoseconds load{};
  std::chrono::nanoseconds whole{};
  {
    hxtest::WriteFileBytes(file_, junk);
    hx::TMemoryStream stream;
    auto started = ProcessCpu();
    ASSERT_TRUE(stream.LoadFromFile(file_.string()));
    load = ProcessCpu() - started;
    started = ProcessCpu();
    ASSERT_FALSE(hx::TMp3Len().FindNextFrame(stream));
    whole = ProcessCpu() - started;
  }
  const struct {
    const char* name;
    std::string front;  // what comes before the junk
    std::size_t frames;
  } cases[] = {
      {"FirstFrameSearch", "", 0},
      // A byte between, so that the junk's first header is no third frame.
      {"SearchPastDamage", hxtest::UnpaddedMp3Frames(2) + '\0', 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearDatagrams();
    auto sender = Start(c.front + junk, false);
    // The search is under way once the process has spent a quarter of it (the other threads idle) past
    // the file's load, counted twice over for a load slower than the one measured above.
    auto lead = whole / 4 + 2 * load;
    if (c.frames > 0) {
      ASSERT_TRUE(server_.WaitForDatagrams(c.frames, 10s));
      lead = whole / 4;  // the file is loaded and its frames are out
    }
    const auto cpu_before = ProcessCpu();
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (ProcessCpu() - cpu_before < lead && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(2ms);
    }
    const auto asked = ProcessCpu();
    hx::TStreamThread::Release(sender);
    const auto took = ProcessCpu() - asked;
    EXPECT_LT(took, whole / 2) << "the release waited for the search: "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                               << " ms of processor time of "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count() << " ms";
    EXPECT_EQ(c.frames, hxtest::SettleDatagrams(server_));
  }
}

// A file of frame pairs with a damaged spot after each pair: one spot every 52 ms of play time, each of
// which once made a line. On a stepped clock: the first spot in full, then at most a line a second, and
// the whole count as the page ends.
TEST_F(FilePageJunkTest, ManyDamagedSpotsLogALineASecondAtMost) {
  constexpr int kPairs = 120;  // 6.3 s of play time, 119 spots
  const std::string pair = hxtest::UnpaddedMp3Frames(2);
  const std::string spot(7, '\0');
  std::string bytes = pair;
  for (int i = 1; i < kPairs; ++i) bytes += spot + pair;
  const auto spot_at = [&](int k) { return static_cast<int64_t>(k * (pair.size() + spot.size()) - spot.size()); };

  struct Line {
    hx::PaceClock::time_point at;
    std::string text;
  };
  auto timer = std::make_shared<hxtest::SteppedTimer>();
  auto mutex = std::make_shared<std::mutex>();
  auto lines = std::make_shared<std::vector<Line>>();
  hx::TStreamThread::Options options;
  options.timer = timer;
  options.log = [timer, mutex, lines](const std::string& text) {
    const std::lock_guard<std::mutex> lock(*mutex);
    lines->push_back({timer->Now(), text});
  };
  auto sender = Start(bytes, false, "127.0.0.1", std::move(options));
  std::vector<hxtest::TimedDatagram> sent;
  ASSERT_TRUE(hxtest::StepUntil(*timer, server_, sent, 2 * kPairs));
  const auto last_wait = timer->WaitForSleeper(5s);
  ASSERT_TRUE(last_wait);
  timer->AdvanceTo(*last_wait);
  FinishAndRelease(sender);
  EXPECT_EQ(static_cast<std::size_t>(2 * kPairs), sent.size());

  const std::lock_guard<std::mutex> lock(*mutex);
  const std::string file = file_.string();
  ASSERT_GE(lines->size(), 3u);
  EXPECT_EQ("Skipped 7 bytes without an audio frame at byte " + std::to_string(spot_at(1)) + " of " + file,
            lines->front().text);
  EXPECT_EQ("Skipped " + std::to_string(kPairs - 1) + " spots without an audio frame in " + file + ", " +
                std::to_string(7 * (kPairs - 1)) + " bytes in all",
            lines->back().text);
  // Between them, count lines a second apart at least; each counts the spots since the line before it,
  // up to the one it names.
  const std::string head = "Skipped ";
  const std::string middle = " more spots without an audio frame in " + file + ", the last at byte ";
  const auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  int last_spot = 1;
  for (std::size_t i = 1; i + 1 < lines->size(); ++i) {
    const Line& line = (*lines)[i];
    SCOPED_TRACE(line.text);
    EXPECT_GE(line.at - (*lines)[i - 1].at, 1s);
    const std::size_t mid = line.text.find(middle);
    ASSERT_TRUE(line.text.rfind(head, 0) == 0 && mid != std::string::npos);
    const std::string count = line.text.substr(head.size(), mid - head.size());
    const std::string place = line.text.substr(mid + middle.size());
    ASSERT_TRUE(digits(count) && digits(place));
    const int spot = last_spot + std::stoi(count);
    EXPECT_EQ(spot_at(spot), std::stoll(place));
    last_spot = spot;
  }
  EXPECT_GE(lines->size(), 2u + 4u) << "a count line in each second of the page but the first";
  EXPECT_LE(lines->size(), 2u + 6u);
}

}  // namespace
