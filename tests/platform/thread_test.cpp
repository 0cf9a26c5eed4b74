// The thread base: bodies that end on request, self-release, and nothing escaping a body.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/thread.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

class SleepyThread : public THxThread {
 public:
  explicit SleepyThread(Release release, bool throw_at_end = false)
      : THxThread(release), throw_at_end_(throw_at_end) {}
  ~SleepyThread() override { StopAndJoin(); }
  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++passes;
      SleepUnlessTerminated(std::chrono::hours(1));  // only Terminate can end this wait
    }
    if (throw_at_end_) throw std::runtime_error("escaped the body");
  }

 private:
  const bool throw_at_end_;
};

TEST(Thread, OwnerJoinedThreadEndsOnTerminateEvenInALongSleep) {
  SleepyThread thread(THxThread::Release::ByOwner);
  thread.Start();
  while (thread.passes.load() == 0) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(thread.Finished());
  thread.Terminate();
  EXPECT_TRUE(thread.WaitFor(10s));
  EXPECT_TRUE(thread.Finished());
}

TEST(Thread, DestroyingARunningOwnerJoinedThreadStopsIt) {
  auto thread = std::make_unique<SleepyThread>(THxThread::Release::ByOwner);
  thread->Start();
  thread.reset();  // must neither hang nor leave a body running on freed memory
  SUCCEED();
}

TEST(Thread, SelfReleasingThreadOutlivesItsStarterAndThenFreesItself) {
  auto thread = std::make_shared<SleepyThread>(THxThread::Release::Self, /*throw_at_end=*/true);
  std::weak_ptr<SleepyThread> weak = thread;
  thread->Start();
  thread->Terminate();
  thread.reset();  // the starter lets go; the body still holds the object
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(weak.expired()) << "a body that threw must still release its thread";
}

TEST(Thread, AWaiterOfASelfReleasingThreadHoldsTheLastReferenceOnceTheWaitEnds) {
  // The program's end waits for a page sender this way: once WaitFor returns, the thread has let go
  // of the object, so its destructor runs here and never later on the thread, after the end.
  for (int round = 0; round < 50; ++round) {
    auto thread = std::make_shared<SleepyThread>(THxThread::Release::Self);
    thread->Start();
    thread->Terminate();
    ASSERT_TRUE(thread->WaitFor(10s));
    EXPECT_EQ(thread.use_count(), 1) << "round " << round;
  }
}

TEST(Thread, SelfReleasingThreadMustBeSharedOwned) {
  SleepyThread unowned(THxThread::Release::Self);
  EXPECT_THROW(unowned.Start(), std::bad_weak_ptr);
}

}  // namespace
}  // namespace hx
