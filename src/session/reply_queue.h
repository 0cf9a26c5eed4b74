// The reply queue: replies filed by the session thread and taken by the requests of the operator's
// thread. One mutex guards every queue and the pending activated caption.
#pragma once

#include <chrono>
#include <condition_variable>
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
// Notified when a record is filed and when the program's end is requested; waited on with SessionMutex().
std::condition_variable& ReplyFiled();

class TReplyClaim;

class THXMessageList {
 public:
  using Match = std::function<bool(const THXMessageRec&)>;

  // Replies no request takes would otherwise stay for the whole run. Twice the largest record the session
  // stores, so the newest record (never dropped) always fits with room for one more; a waiting request
  // is woken by its reply, long before a stream of other replies could push it out.
  static constexpr std::size_t kDefaultByteLimit = 32u * 1024 * 1024;

  explicit THXMessageList(std::size_t byte_limit = kDefaultByteLimit) : byte_limit_(byte_limit) {}

  // Appends at the end, takes ownership and wakes the waits; locks. The oldest records are dropped to make
  // room, so what is stored stays within the byte limit (one log line per Add that drops any); the one
  // just added is never dropped, and stands alone when it is larger than the limit.
  void Add(std::unique_ptr<THXMessageRec> rec);
  // Finds the oldest record that satisfies `match`, takes it out and hands it over, as one step; locks.
  std::unique_ptr<THXMessageRec> TakeFirst(const Match& match);
  // TakeFirst, waiting for a record to be filed until `deadline`; null at the deadline, and at once
  // (whatever is queued) once the program's end is requested. A wait in progress (see TReplyClaim).
  std::unique_ptr<THXMessageRec> WaitTake(const Match& match, std::chrono::steady_clock::time_point deadline);
  // Takes out and releases every record `match` accepts; says how many; locks.
  std::size_t DropAll(const Match& match);
  // Takes out and releases every record that no wait in progress would take; says how many; locks.
  std::size_t DropUnclaimed();
  // The same for the records `match` accepts.
  std::size_t DropUnclaimed(const Match& match);
  // Locks.
  std::size_t Count() const;
  // What the records hold, as counted against the byte limit; locks.
  std::size_t StoredBytes() const;

  // For callers that already hold SessionMutex().
  const THXMessageRec& GetItem(std::size_t index) const { return *items_.at(index); }
  std::unique_ptr<THXMessageRec> Remove(std::size_t index);

 private:
  // The oldest record `match` accepts, taken out; null when none. The caller holds SessionMutex().
  std::unique_ptr<THXMessageRec> TakeLocked(const Match& match);

  friend class TReplyClaim;

  const std::size_t byte_limit_;
  std::size_t bytes_ = 0;  // what the records hold, by RecordBytes
  std::vector<std::unique_ptr<THXMessageRec>> items_;
  std::vector<const Match*> claims_;  // the waits in progress; under SessionMutex()
};

// A wait for a reply, from before its request is written until the wait ends. Records it would take are
// its own: DropUnclaimed leaves them, so a reply filed just before its connection closes is still taken.
class TReplyClaim {
 public:
  TReplyClaim(THXMessageList& list, THXMessageList::Match match);
  ~TReplyClaim();
  TReplyClaim(const TReplyClaim&) = delete;
  TReplyClaim& operator=(const TReplyClaim&) = delete;

  // THXMessageList::WaitTake with this claim's match. With `gone`, the wait also ends once it says true
  // and no record is there to take: it is asked under SessionMutex() at every wake-up, so whatever makes
  // it true must notify ReplyFiled() afterwards (having taken and let go of that mutex).
  std::unique_ptr<THXMessageRec> WaitTake(std::chrono::steady_clock::time_point deadline,
                                          const std::function<bool()>& gone = {});

 private:
  THXMessageList& list_;
  const THXMessageList::Match match_;
};

}  // namespace hx
