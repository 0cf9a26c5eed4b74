// The capture output component on its own thread: block sizes, no handler, end of input, a failing
// input, a stop while the input waits, and the release of a thread stuck in its input for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/live_out.h"
#include "audio/page_senders.h"
#include "audio/support/stalling_capture.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;

// An input that holds a number of bytes and hands out at most `chunk` per call (0 at the end), or
// waits for ever when told to, until aborted.
class ScriptedInput : public hx::CaptureInput {
 public:
  // Holds `total` bytes to hand out in pieces of at most `chunk`; `wait_at_end` makes the read
  // after the last byte block until Abort, and `fail_init` makes Init throw.
  ScriptedInput(std::size_t total, std::size_t chunk, bool wait_at_end = false, bool fail_init = false)
      : remaining_(total), chunk_(chunk), wait_at_end_(wait_at_end), fail_init_(fail_init) {}

  // The thrown message is what AFailingInputEndsTheRunAndSaysWhy expects OnRunError to receive; a
  // successful Init is counted so each run can be checked to initialise once.
  void Init() override {
    if (fail_init_) throw hx::CaptureError("device missing");
    inits_.fetch_add(1);
  }
  // Logs every requested size, then returns the smallest of wanted, chunk and remaining; with 700
  // bytes in chunks of 320 the reads give 320, 320, 60, then 0. Bytes are a running counter cut to
  // 8 bits, so the receiver can check their order across blocks.
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override {
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_.push_back(wanted);
    // Waits only once the data is used up; Abort sets the flag under the same mutex, so a wake-up
    // between the check and the wait cannot be missed.
    if (remaining_ == 0 && wait_at_end_) cv_.wait(lock, [this] { return aborted_; });
    if (aborted_ || remaining_ == 0) return 0;
    const std::size_t n = std::min({wanted, chunk_, remaining_});
    for (std::size_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(next_++);
    remaining_ -= n;
    return n;
  }
  // Counted so each test can require exactly one flush per run, whether it ends by end of input, a
  // throwing handler or a stop.
  void Flush() noexcept override { flushes_.fetch_add(1); }
  void Abort() noexcept override {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    cv_.notify_all();
  }

  // Returns a copy under the lock, because the output's thread appends to the log while the test
  // reads it.
  std::vector<std::size_t> Wanted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wanted_;
  }
  std::atomic<int> inits_{0}, flushes_{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t remaining_, chunk_;
  const bool wait_at_end_, fail_init_;
  bool aborted_ = false;
  unsigned next_ = 0;
  std::vector<std::size_t> wanted_;
};

// Polls every 2 ms for up to 5 s and reports whether the run ended, so a hung thread fails the
// test instead of blocking it.
bool WaitUntilStopped(const hx::TLiveOut& out) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (out.Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  return !out.Running();
}

// Filled by the handler on the output's thread and read by the test thread, hence the mutex.
struct Received {
  std::mutex mutex;
  std::vector<int32_t> sizes;
  std::string bytes;
};

// `sizes` is the expected size of each handler call, in order.
struct BlockCase {
  const char* name;
  std::size_t total, chunk;
  std::vector<int32_t> sizes;
};

class LiveOutBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(LiveOutBlocks, EachBlockReachesTheHandlerWhole) {
  const BlockCase& c = GetParam();
  auto input = std::make_shared<ScriptedInput>(c.total, c.chunk);
  Received got;
  hx::TLiveOut out;
  out.SetInput(input);
  out.OnAudioRecorded = [&](hx::TLiveOut* sender, const uint8_t* data, int32_t size) {
    EXPECT_EQ(&out, sender);
    std::lock_guard<std::mutex> lock(got.mutex);
    got.sizes.push_back(size);
    got.bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  out.Run();
  ASSERT_TRUE(WaitUntilStopped(out)) << "end of input ends the run";
  std::lock_guard<std::mutex> lock(got.mutex);
  EXPECT_EQ(c.sizes, got.sizes);
  // Byte i must equal i cut to 8 bits: no block was lost, repeated or reordered.
  for (std::size_t i = 0; i < got.bytes.size(); ++i) ASSERT_EQ(static_cast<char>(i), got.bytes[i]);
  // Each read asks for 1000 bytes whatever the input's chunk, so 2500 bytes with a chunk of 100000
  // arrive as 1000, 1000, 500.
  for (std::size_t wanted : input->Wanted()) EXPECT_EQ(1000u, wanted);
  EXPECT_EQ(1, input->inits_.load());
  EXPECT_EQ(1, input->flushes_.load());
}

// NothingAtAll: an empty input ends the run at once with no handler call.
INSTANTIATE_TEST_SUITE_P(Sizes, LiveOutBlocks,
                         testing::Values(BlockCase{"SmallBlocks", 700, 320, {320, 320, 60}},
                                         BlockCase{"LargeInternalBlocks", 2500, 100000, {1000, 1000, 500}},
                                         BlockCase{"NothingAtAll", 0, 320, {}}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(LiveOut, WithoutAHandlerBlocksAreReadAndDropped) {
  auto input = std::make_shared<ScriptedInput>(5000, 1000);
  hx::TLiveOut out;
  out.SetInput(input);
  out.Run();
  ASSERT_TRUE(WaitUntilStopped(out));
  // 5000 bytes at 1000 per read is five reads with data, and a sixth that returns 0 ends the run.
  EXPECT_EQ(6u, input->Wanted().size());  // five blocks, then the end
  EXPECT_EQ(1, input->flushes_.load());
}

TEST(LiveOut, AFailingInputEndsTheRunAndSaysWhy) {
  // Init fails before any read, so no block can reach the handler.
  auto input = std::make_shared<ScriptedInput>(5000, 1000, false, true);
  hx::TLiveOut out;
  out.SetInput(input);
  std::atomic<int> blocks{0};
  std::mutex mutex;
  std::string error;
  out.OnAudioRecorded = [&](hx::TLiveOut*, const uint8_t*, int32_t) { blocks.fetch_add(1); };
  out.OnRunError = [&](const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    error = message;
  };
  out.Run();
  ASSERT_TRUE(WaitUntilStopped(out));
  EXPECT_EQ(0, blocks.load());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ("device missing", error);
}

TEST(LiveOut, AHandlerThatThrowsEndsTheRun) {
  auto input = std::make_shared<ScriptedInput>(5000, 1000);
  hx::TLiveOut out;
  out.SetInput(input);
  std::atomic<int> blocks{0};
  out.OnAudioRecorded = [&](hx::TLiveOut*, const uint8_t*, int32_t) {
    blocks.fetch_add(1);
    throw std::runtime_error("send failed");
  };
  out.Run();
  ASSERT_TRUE(WaitUntilStopped(out));
  // The run ends after the first block's exception, so no second block is read.
  EXPECT_EQ(1, blocks.load());
  EXPECT_EQ(1, input->flushes_.load());
}

TEST(LiveOut, StopEndsAWaitingInputAndReleaseJoins) {
  // The first read returns all 1000 bytes; the second blocks until aborted.
  auto input = std::make_shared<ScriptedInput>(1000, 1000, true);
  {
    hx::TLiveOut out;
    out.SetInput(input);
    out.Run();
    // A second Run while one is running throws.
    EXPECT_THROW(out.Run(), std::logic_error);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (input->Wanted().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(out.Running()) << "the input is waiting for more data";
    out.Stop(false);
    EXPECT_FALSE(out.Running());
  }
  // Checked after the output is destroyed: the stop and the destruction together flush once.
  EXPECT_EQ(1, input->flushes_.load());
}

TEST(LiveOut, ReleaseLetsGoOfAReadThatNeverReturns) {
  auto stall = std::make_shared<hxtest::CaptureStall>();
  std::atomic<int> blocks{0};
  // Counts sender threads before the page, so the stuck thread is seen as one more.
  const int senders = hx::RunningPageSenders();
  {
    hx::TLiveOut out;
    out.SetInput(std::make_shared<hxtest::StallingCapture>(std::make_unique<ScriptedInput>(100000, 1000), 3, stall));
    out.OnAudioRecorded = [&](hx::TLiveOut*, const uint8_t*, int32_t) { blocks.fetch_add(1); };
    out.Run();
    // Leaving the scope destroys the output while its read is stuck.
    ASSERT_TRUE(stall->WaitStuck(5s));
  }
  EXPECT_TRUE(stall->Stuck()) << "the release returned while the read was still stuck";
  EXPECT_FALSE(stall->WaitInputGone(0ms)) << "the stuck thread still holds its input";
  EXPECT_EQ(senders + 1, hx::RunningPageSenders()) << "the program's end must know it still runs";
  stall->LetGo();  // the read comes back with a block
  EXPECT_TRUE(stall->WaitInputGone(5s)) << "the thread ended by itself and released the input";
  EXPECT_TRUE(hxtest::Eventually([&] { return hx::RunningPageSenders() == senders; }));
  EXPECT_EQ(3, blocks.load()) << "no event after the release";
}

TEST(LiveOut, DisconnectWaitsForARunningHandlerAndStopsTheEvents) {
  auto input = std::make_shared<ScriptedInput>(1000000, 100);
  hx::TLiveOut out;
  out.SetInput(input);
  std::atomic<bool> entered{false}, disconnected{false};
  std::atomic<int> late{0};
  out.OnAudioRecorded = [&](hx::TLiveOut*, const uint8_t*, int32_t) {
    entered.store(true);
    std::this_thread::sleep_for(50ms);  // the disconnect comes while this handler runs
    if (disconnected.load()) late.fetch_add(1);
  };
  out.Run();
  ASSERT_TRUE(hxtest::Eventually([&] { return entered.load(); }, 5s)) << "no block reached the handler";
  // `disconnected` is set only after Disconnect returns, so a handler that sees it ran after the
  // return.
  out.Disconnect();
  disconnected.store(true);
  ASSERT_TRUE(WaitUntilStopped(out));
  EXPECT_EQ(0, late.load()) << "no handler ran after the disconnect had returned";
}

// With no SetInput call there is nothing to read, and Run throws.
TEST(LiveOut, RunNeedsAnInput) {
  hx::TLiveOut out;
  EXPECT_THROW(out.Run(), std::logic_error);
}

}  // namespace
