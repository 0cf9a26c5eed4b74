// Thread base: runs the body on a std::thread, records its end, and joins or releases as asked.
#include "platform/thread.h"

#include <pthread.h>

#include <stdexcept>

namespace hx {

THxThread::~THxThread() {
  // An owner-joined thread that is still joinable here was not stopped by its most-derived destructor;
  // joining now is the least harmful choice (detaching would leave a body running on freed memory).
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      Terminate();
      thread_.join();
    }
  }
}

void THxThread::Start() {
  if (thread_.joinable()) throw std::logic_error("thread already started");
  std::shared_ptr<THxThread> self;
  if (release_ == Release::Self) self = shared_from_this();  // throws bad_weak_ptr when not shared-owned
  std::shared_ptr<Completion> completion = completion_;
  thread_ = std::thread([this, self = std::move(self), completion]() mutable {
    try {
      Execute();
    } catch (...) {
    }
    // A self-releasing thread drops its own reference before it reports the end: the object may be
    // destroyed right here, and a waiter that held a copy releases it last on its own thread. Either
    // way nothing of the object is left to run once WaitFor has returned.
    self.reset();
    {
      std::lock_guard<std::mutex> lock(completion->mutex);
      completion->done = true;
    }
    completion->done_cv.notify_all();
  });
  if (release_ == Release::Self) thread_.detach();
}

void THxThread::Terminate() noexcept {
  {
    std::lock_guard<std::mutex> lock(sleep_mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  sleep_cv_.notify_all();
  TerminateRequested();
}

void THxThread::SleepUnlessTerminated(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(sleep_mutex_);
  sleep_cv_.wait_for(lock, duration, [this] { return Terminated(); });
}

bool THxThread::WaitFor(std::chrono::milliseconds timeout) {
  std::shared_ptr<Completion> completion = completion_;
  {
    std::unique_lock<std::mutex> lock(completion->mutex);
    if (!completion->done_cv.wait_for(lock, timeout, [&] { return completion->done; })) return false;
  }
  if (release_ == Release::ByOwner && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
  return true;
}

bool THxThread::Finished() const {
  std::lock_guard<std::mutex> lock(completion_->mutex);
  return completion_->done;
}

void THxThread::StopAndJoin() noexcept {
  Terminate();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void NameThisThread(const char* name) noexcept { pthread_setname_np(pthread_self(), name); }

}  // namespace hx
