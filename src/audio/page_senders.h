// How many page senders (real-time and file) and recording device tests (the sound dialog's listeners
// and device listings) exist in the process: the program's end asks it to know whether one outlived the
// bounded wait for it and may still be running, and names which.
#pragma once

namespace hx {

enum class TAudioWork { PageSender, DeviceTest };

// Senders whose objects exist; a sender's body runs only while its object does.
int RunningPageSenders() noexcept;
// Device listeners and listings that exist, also those let go while stuck in the sound library.
int RunningDeviceTests() noexcept;

// A member of each sender (or device test), counted from its construction to its destruction. Declared
// first in its owner, it is made before the rest and goes after it.
class TPageSenderMark {
 public:
  explicit TPageSenderMark(TAudioWork work = TAudioWork::PageSender) noexcept;
  ~TPageSenderMark();
  TPageSenderMark(const TPageSenderMark&) = delete;
  TPageSenderMark& operator=(const TPageSenderMark&) = delete;

 private:
  const TAudioWork work_;
};

}  // namespace hx
