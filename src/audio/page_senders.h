// How many page senders (real-time and file) exist in the process: the program's end asks it to know
// whether a sender outlived the bounded wait for it and may still be running.
#pragma once

namespace hx {

// Senders whose objects exist; a sender's body runs only while its object does.
int RunningPageSenders() noexcept;

// A member of each sender, counted from its construction to its destruction. Declared first in the
// sender, it is made before the rest and goes after it.
class TPageSenderMark {
 public:
  TPageSenderMark() noexcept;
  ~TPageSenderMark();
  TPageSenderMark(const TPageSenderMark&) = delete;
  TPageSenderMark& operator=(const TPageSenderMark&) = delete;
};

}  // namespace hx
