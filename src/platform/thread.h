// Thread base: Start, Terminate, Terminated, WaitFor and a virtual Execute body. A thread is either
// joined by its owner or releases itself when its body ends (it then holds itself through a shared_ptr).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace hx {

class THxThread : public std::enable_shared_from_this<THxThread> {
 public:
  enum class Release { ByOwner, Self };

  virtual ~THxThread();
  THxThread(const THxThread&) = delete;
  THxThread& operator=(const THxThread&) = delete;

  // Runs Execute on a new thread. A self-releasing thread must be owned by a shared_ptr when started.
  void Start();
  // Asks the body to end; the body sees it through Terminated().
  void Terminate() noexcept;
  bool Terminated() const noexcept { return terminated_.load(std::memory_order_acquire); }
  // Waits until the body has returned (true), or until the time-out has passed (false).
  bool WaitFor(std::chrono::milliseconds timeout = std::chrono::hours(24 * 365));
  bool Finished() const;

 protected:
  explicit THxThread(Release release) : release_(release) {}
  // The body. Exceptions that escape it are swallowed: nothing may leave a thread body.
  virtual void Execute() = 0;
  // For an owner-joined thread whose owner is going away: terminate and join. Call it from the
  // most-derived destructor so that Execute never runs on a half-destroyed object.
  void StopAndJoin() noexcept;
  // Sleeps for `duration` or until Terminate is called, whichever comes first.
  void SleepUnlessTerminated(std::chrono::milliseconds duration);
  // Called by Terminate once the request is set, on the terminating thread: a body that waits on
  // something other than SleepUnlessTerminated (a socket, say) wakes that wait here. It may run while the
  // object is being destroyed (the base destructor then calls the base's no-op).
  virtual void TerminateRequested() noexcept {}

 private:
  struct Completion {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };

  const Release release_;
  std::atomic<bool> terminated_{false};
  std::mutex sleep_mutex_;
  std::condition_variable sleep_cv_;
  std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
  std::thread thread_;
};

// Names the calling thread as process viewers (top -H, /proc/<pid>/task/*/comm) show it; at most 15
// characters.
void NameThisThread(const char* name) noexcept;

}  // namespace hx
