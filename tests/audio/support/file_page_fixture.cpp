// The file-page fixtures.
#include "audio/support/file_page_fixture.h"

#include <chrono>
#include <thread>

#include "audio/support/audio_test_support.h"

namespace hxtest {

using namespace std::chrono_literals;

std::unique_ptr<hx::TStreamThread> FilePageTest::Start(const std::string& file_bytes, bool rtp, const std::string& host,
                                                       hx::TStreamThread::Options options) {
  WriteFileBytes(file_, file_bytes);
  return std::make_unique<hx::TStreamThread>(host, server_.UdpPort(), file_.string(), hx::THXAudioFormat::MP3, rtp,
                                             std::move(options));
}

void FilePageTest::FinishAndRelease(std::unique_ptr<hx::TStreamThread>& sender) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // ReleaseIfFinished sets `sender` to null once the body has ended. Polling every 10 ms up to 10
  // s means a sender that never ends leaves the pointer set and fails the assert below.
  while (!hx::TStreamThread::ReleaseIfFinished(sender) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(nullptr, sender) << "the sender did not finish in time";
}

// The deadline is ignored: each pace wait lasts about 1 ms. A 26 ms MP3 frame therefore takes
// about a millisecond, so a 10 s tone of about 383 frames plays in well under a second.
void QuickTimer::SleepUntil(hx::PaceClock::time_point) { std::this_thread::sleep_for(1ms); }

std::filesystem::path WholeFilePageTest::ToneMp3(const std::string& name, double seconds, double frequency) {
  const auto raw = dir_.path() / (name + ".raw");
  const auto mp3 = dir_.path() / (name + ".mp3");
  WriteFileBytes(raw, MakeTone(44100, seconds, frequency, 8000));
  // The raw tone is read as 16-bit little-endian mono at 44.1 kHz and encoded at 128 kbit/s with
  // an ID3v2 tag titled `name`. `name` goes into the shell line unquoted, so it must be a single
  // word.
  RunCommand("lame --quiet -r --bitwidth 16 --little-endian -m m -s 44.1 -b 128 --add-id3v2 --tt " + name + " " +
             Quote(raw) + " " + Quote(mp3));
  return mp3;
}

std::vector<std::string> WholeFilePageTest::SendWhole(const std::string& bytes) {
  hx::TStreamThread::Options options;
  // The quick timer lets even a long page end well inside the 20 s bound below.
  options.timer = std::make_shared<QuickTimer>();
  options.log = CollectedLines::Sink(lines_);
  auto sender = Start(bytes, false, "127.0.0.1", std::move(options));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!sender->Finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(sender->Finished());
  // A reason on the end note means the page stopped early; none means it was sent to its end.
  EXPECT_FALSE(sender->EndNote()->Reason()) << "the page was not cut short";
  hx::TStreamThread::Release(sender);
  // The sender is released first, so no more datagrams follow. Settling then guarantees every one
  // it sent is recorded before they are read.
  SettleDatagrams(server_);
  std::vector<std::string> sent;
  for (const auto& d : PageDatagrams(server_)) sent.push_back(d.bytes);
  return sent;
}

std::vector<std::string> WholeFilePageTest::FramesOf(const std::filesystem::path& file) {
  const std::string bytes = ReadFileBytes(file);
  std::vector<std::string> frames;
  for (const auto& f : ProbeMp3Frames(file)) {
    // Each frame is cut out at the offset and size ffprobe reports, so bytes outside the probed
    // frames are left out.
    frames.push_back(bytes.substr(static_cast<std::size_t>(f.pos), static_cast<std::size_t>(f.size)));
  }
  return frames;
}

}  // namespace hxtest
