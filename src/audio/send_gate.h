// A gate around a sender's sends: whoever ends the sender passes it after setting the end request, and
// from then on nothing more of the sender goes out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace hx {

class TSendGate {
 public:
  // One send, open while it lives: `ended` is tested under the gate's lock, so an end request set
  // before a Pass is always seen. Open() tells whether the send may go.
  class Send {
   public:
    template <typename Ended>
    Send(TSendGate& gate, Ended&& ended) : gate_(gate) {
      const std::lock_guard<std::mutex> lock(gate_.mutex_);
      open_ = !ended();
      gate_.sending_ = open_;
    }
    ~Send() {
      if (!open_) return;
      {
        const std::lock_guard<std::mutex> lock(gate_.mutex_);
        gate_.sending_ = false;
      }
      gate_.done_.notify_all();
    }
    Send(const Send&) = delete;
    Send& operator=(const Send&) = delete;
    bool Open() const { return open_; }

   private:
    TSendGate& gate_;
    bool open_ = false;
  };

  // Waits until no send is in progress, at most `limit`: a send is a moment's work, and one held up in
  // the network stack is not waited for beyond it.
  void Pass(std::chrono::milliseconds limit) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, limit, [this] { return !sending_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool sending_ = false;  // guarded by mutex_
};

}  // namespace hx
