// The reply queue, its byte bound and its lock.
#include "session/reply_queue.h"

#include <algorithm>

#include "session/session_log.h"

namespace hx {
namespace {

// The texts and payload a record holds, plus its own size, so that many empty records count too.
std::size_t RecordBytes(const THXMessageRec& rec) {
  return sizeof rec + rec.objectname.size() + rec.methodname.size() + rec.xmlstring.size() +
         (rec.memstr ? rec.memstr->size() : 0);
}

}  // namespace

std::mutex& SessionMutex() {
  static std::mutex mutex;
  return mutex;
}

void THXMessageList::Add(std::unique_ptr<THXMessageRec> rec) {
  std::size_t dropped = 0, dropped_bytes = 0;
  {
    std::lock_guard<std::mutex> lock(SessionMutex());
    bytes_ += RecordBytes(*rec);
    items_.push_back(std::move(rec));
    while (bytes_ > byte_limit_ && items_.size() > 1) {
      dropped_bytes += RecordBytes(*items_.front());
      Remove(0);
      ++dropped;
    }
  }
  // Logged outside the lock: the operator's thread may be waiting for it.
  if (dropped > 0) {
    SessionLog("Reply queue full: dropped " + std::to_string(dropped) + " unclaimed repl" +
               (dropped == 1 ? "y" : "ies") + " (" + std::to_string(dropped_bytes) + " bytes)");
  }
}

std::unique_ptr<THXMessageRec> THXMessageList::TakeFirst(const std::function<bool(const THXMessageRec&)>& match) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (match(*items_[i])) return Remove(i);
  }
  return nullptr;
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
