// The end latch and its wake-up of the reply waits.
#include "session/program_end.h"

#include <atomic>
#include <mutex>

#include "session/reply_queue.h"

namespace hx {
namespace {

std::atomic<bool> Ending{false};

}  // namespace

void RequestProgramEnd() noexcept {
  if (Ending.exchange(true)) return;
  // Taking the queue's lock once after the store means a waiter either sees the latch before it
  // sleeps or is already asleep and gets the notification: none can miss it.
  { const std::lock_guard<std::mutex> lock(SessionMutex()); }
  ReplyFiled().notify_all();
}

bool ProgramEnding() noexcept { return Ending.load(); }

void ClearProgramEnd() noexcept { Ending.store(false); }

}  // namespace hx
