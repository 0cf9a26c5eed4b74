// The reply queue and its lock.
#include "session/reply_queue.h"

namespace hx {

std::mutex& SessionMutex() {
  static std::mutex mutex;
  return mutex;
}

void THXMessageList::Add(std::unique_ptr<THXMessageRec> rec) {
  std::lock_guard<std::mutex> lock(SessionMutex());
  items_.push_back(std::move(rec));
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
  return rec;
}

}  // namespace hx
