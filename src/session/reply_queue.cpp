// The reply queue, its byte bound and its lock.
#include "session/reply_queue.h"

#include <algorithm>

#include "platform/no_destructor.h"
#include "session/program_end.h"
#include "session/session_log.h"

namespace hx {
namespace {

// The memory a record's texts and payload hold (decoded, as stored), plus its own size, so that many
// empty records count too.
std::size_t RecordBytes(const THXMessageRec& rec) {
  return sizeof rec + rec.objectname.capacity() + rec.methodname.capacity() + rec.xmlstring.capacity() +
         (rec.memstr ? rec.memstr->capacity() : 0);
}

}  // namespace

// Never destroyed: the session thread may still file a reply while the process ends.
std::mutex& SessionMutex() {
  static NoDestructor<std::mutex> mutex;
  return *mutex;
}

std::condition_variable& ReplyFiled() {
  static NoDestructor<std::condition_variable> filed;
  return *filed;
}

void THXMessageList::Add(std::unique_ptr<THXMessageRec> rec) {
  const std::size_t added = RecordBytes(*rec);
  std::size_t dropped = 0, dropped_bytes = 0;
  {
    std::lock_guard<std::mutex> lock(SessionMutex());
    // Room is made before the record goes in, so the bound holds for what is stored at every moment.
    while (!items_.empty() && bytes_ + added > byte_limit_) {
      dropped_bytes += RecordBytes(*items_.front());
      Remove(0);
      ++dropped;
    }
    bytes_ += added;
    items_.push_back(std::move(rec));
  }
  ReplyFiled().notify_all();
  // Logged outside the lock: the operator's thread may be waiting for it.
  if (dropped > 0) {
    SessionLog("Reply queue full: dropped " + std::to_string(dropped) + " unclaimed repl" +
               (dropped == 1 ? "y" : "ies") + " (" + std::to_string(dropped_bytes) + " bytes)");
  }
}

std::unique_ptr<THXMessageRec> THXMessageList::TakeLocked(const Match& match) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (match(*items_[i])) return Remove(i);
  }
  return nullptr;
}

std::unique_ptr<THXMessageRec> THXMessageList::TakeFirst(const Match& match) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  return TakeLocked(match);
}

std::unique_ptr<THXMessageRec> THXMessageList::WaitTake(const Match& match,
                                                        std::chrono::steady_clock::time_point deadline) {
  TReplyClaim claim(*this, match);
  return claim.WaitTake(deadline);
}

TReplyClaim::TReplyClaim(THXMessageList& list, THXMessageList::Match match) : list_(list), match_(std::move(match)) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  list_.claims_.push_back(&match_);
}

TReplyClaim::~TReplyClaim() {
  std::lock_guard<std::mutex> lock(SessionMutex());
  std::erase(list_.claims_, &match_);
}

std::unique_ptr<THXMessageRec> TReplyClaim::WaitTake(std::chrono::steady_clock::time_point deadline,
                                                     const std::function<bool()>& gone) {
  std::unique_lock<std::mutex> lock(SessionMutex());
  // Every wake-up (a record filed here or in another queue, the end, or none at all) looks again.
  while (!ProgramEnding()) {
    if (std::unique_ptr<THXMessageRec> rec = list_.TakeLocked(match_)) return rec;
    if (std::chrono::steady_clock::now() >= deadline || (gone && gone())) break;
    ReplyFiled().wait_until(lock, deadline);
  }
  return nullptr;
}

std::size_t THXMessageList::DropAll(const Match& match) {
  std::vector<std::unique_ptr<THXMessageRec>> dropped;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(SessionMutex());
    for (std::size_t i = 0; i < items_.size();) {
      if (match(*items_[i])) {
        dropped.push_back(Remove(i));
      } else {
        ++i;
      }
    }
  }
  return dropped.size();
}

std::size_t THXMessageList::DropUnclaimed() {
  return DropUnclaimed([](const THXMessageRec&) { return true; });
}

std::size_t THXMessageList::DropUnclaimed(const Match& match) {
  return DropAll([this, &match](const THXMessageRec& rec) {
    // Called with SessionMutex() held, so the claims cannot change meanwhile.
    return match(rec) &&
           std::none_of(claims_.begin(), claims_.end(), [&rec](const Match* claim) { return (*claim)(rec); });
  });
}

std::size_t THXMessageList::StoredBytes() const {
  std::lock_guard<std::mutex> lock(SessionMutex());
  return bytes_;
}

std::size_t THXMessageList::Count() const {
  std::lock_guard<std::mutex> lock(SessionMutex());
  return items_.size();
}

std::unique_ptr<THXMessageRec> THXMessageList::Remove(std::size_t index) {
  std::unique_ptr<THXMessageRec> rec = std::move(items_.at(index));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  bytes_ -= std::min(bytes_, RecordBytes(*rec));
  return rec;
}

}  // namespace hx
