// The recording device list with a bounded wait: the listing runs on a thread that is let go when the
// sound library does not answer.
#include "audio/recording_devices.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/page_senders.h"
#include "platform/capture_input.h"
#include "platform/portaudio_capture.h"

namespace hx {
namespace {

// What the listing thread and its caller share; the last of the two to let go of it frees it.
struct TListing {
  TPageSenderMark running{TAudioWork::DeviceTest};  // from before the thread starts until both are done with it
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;  // guarded by mutex, as are the two below
  std::optional<TRecordingDevices> devices;
  std::exception_ptr error;
};

}  // namespace

TRecordingDevices RecordingDevicesWithin(std::chrono::milliseconds wait) {
  auto listing = std::make_shared<TListing>();
  std::thread([listing] {
    std::optional<TRecordingDevices> devices;
    std::exception_ptr error;
    try {
      const PortAudioLibrary library;  // one start of the library for both questions
      devices = TRecordingDevices{DefaultRecordingDeviceName(), RecordingDeviceNames()};
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(listing->mutex);
      listing->devices = std::move(devices);
      listing->error = error;
      listing->done = true;
    }
    listing->done_changed.notify_all();
  }).detach();  // it holds what it uses; the caller waits for it only as long as `wait`

  std::unique_lock<std::mutex> lock(listing->mutex);
  if (!listing->done_changed.wait_for(lock, wait, [&listing] { return listing->done; }))
    throw CaptureError(kDeviceNoAnswer);
  if (listing->error) std::rethrow_exception(listing->error);
  return std::move(*listing->devices);
}

}  // namespace hx
