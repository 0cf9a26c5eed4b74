// Capture of a recording device through PortAudio (16-bit mono at the page's rate), and the list of
// recording devices in the order the device numbers count them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture_input.h"

namespace hx {

// What a call says when the sound library stays busy past kPortAudioLockWait: a recording device hangs
// inside it (an open that never returns), on a thread that may have been let go.
inline constexpr const char* kDeviceNoAnswer = "The recording device does not answer";
// The longest any caller waits for the library's lock; the window's thread calls in too (the device
// list, the dialog's meter), and a hung call may hold the lock for good.
inline constexpr std::chrono::milliseconds kPortAudioLockWait{2000};

// Called inside the library's lock just before a capture opens its device (tests make an open hang
// there); an empty function removes it.
void SetPortAudioOpenHook(std::function<void()> hook);
// The same, just before the library starts up (PortAudio probes every sound system then: a sound server
// or a JACK lock that never answers hangs it there).
void SetPortAudioStartHook(std::function<void()> hook);

// Holds PortAudio initialised for its lifetime (reference counted across holders, any thread). The
// first holder routes the ALSA and JACK diagnostics away from stderr: with no sound card both libraries
// print dozens of lines while PortAudio probes them.
class PortAudioLibrary {
 public:
  PortAudioLibrary();  // throws CaptureError (also kDeviceNoAnswer)
  ~PortAudioLibrary();
  PortAudioLibrary(const PortAudioLibrary&) = delete;
  PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

// Names of the recording devices: entry i is device number i. The default device (-1) is not listed;
// its name comes from DefaultRecordingDeviceName ("" when there is none).
std::vector<std::string> RecordingDeviceNames();
std::string DefaultRecordingDeviceName();

class PortAudioCapture final : public CaptureInput {
 public:
  // device: -1 for the default recording device, else a number of RecordingDeviceNames. Blocks are
  // handed out after every polling interval, like a capture that is polled at that rate.
  PortAudioCapture(int32_t device, int32_t sample_rate, int32_t polling_interval_ms = 20);
  ~PortAudioCapture() override;

  void Init() override;
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override;
  void Flush() noexcept override;
  void Abort() noexcept override { aborted_.store(true, std::memory_order_release); }

 private:
  struct StreamCloser {
    void operator()(void* stream) const noexcept;
  };

  const int32_t device_;
  const int32_t sample_rate_;
  const int32_t polling_interval_ms_;
  std::atomic<bool> aborted_{false};
  std::unique_ptr<PortAudioLibrary> library_;
  std::unique_ptr<void, StreamCloser> stream_;
};

}  // namespace hx
