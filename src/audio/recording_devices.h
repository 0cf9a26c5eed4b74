// The system's recording devices, asked on a thread of their own: the sound library's start-up can hang
// (a sound server or a JACK lock that never answers), and the window's thread must not hang with it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace hx {

struct TRecordingDevices {
  std::string default_name;        // "" when the system has no default recording device
  std::vector<std::string> names;  // entry i is device number i
};

// The list waits up to the sound library's lock wait for the library, then starts it: probing every
// card takes a few hundred milliseconds, more on a loaded machine. Twice the lock wait covers both.
inline constexpr std::chrono::milliseconds kRecordingDeviceListWait{4000};

// Throws CaptureError: the library's own failure, or kDeviceNoAnswer when no list came within `wait`.
// A listing past its wait is let go and counts as a running device test until it ends, so a program that
// ends meanwhile skips static destruction under it.
TRecordingDevices RecordingDevicesWithin(std::chrono::milliseconds wait);

}  // namespace hx
