// The file sender past what is not audio: tags in front whose pictures hold frame-like bytes.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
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

}  // namespace
