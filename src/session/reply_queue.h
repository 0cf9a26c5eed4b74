// The reply queue: replies filed by the session thread and taken by the requests of the operator's
// thread. One mutex guards every queue and the pending activated caption.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hx {

struct THXMessageRec {
  std::string objectname;
  std::string methodname;
  std::string xmlstring;               // the whole reply text; empty in an icon record
  std::optional<std::string> memstr;   // the icon payload of an icon reply; none otherwise
};

// The lock of the reply queues and of the pending activated caption.
std::mutex& SessionMutex();

class THXMessageList {
 public:
  // Appends at the end and takes ownership; locks.
  void Add(std::unique_ptr<THXMessageRec> rec);
  // Finds the oldest record that satisfies `match`, takes it out and hands it over, as one step; locks.
  std::unique_ptr<THXMessageRec> TakeFirst(const std::function<bool(const THXMessageRec&)>& match);
  // Locks.
  std::size_t Count() const;

  // For callers that already hold SessionMutex().
  const THXMessageRec& GetItem(std::size_t index) const { return *items_.at(index); }
  std::unique_ptr<THXMessageRec> Remove(std::size_t index);

 private:
  std::vector<std::unique_ptr<THXMessageRec>> items_;
};

}  // namespace hx
