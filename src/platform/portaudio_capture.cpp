// PortAudio capture: device lookup by number, a blocking-read stream polled at the capture's polling
// interval, and the quiet hooks for ALSA and JACK.
#include "platform/portaudio_capture.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/no_destructor.h"

namespace hx {
namespace {

// PortAudio's set-up calls are not safe to make from several threads at once. The library is held
// through a gate that is only ever waited for with a bound: a thread that hangs inside the library keeps
// it, and is let go by its owner. (A flag under a mutex rather than a timed mutex: the thread sanitizer
// of this toolchain does not see a timed mutex's timed lock.)
class PaGate {
 public:
  bool Enter(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!free_.wait_for(lock, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void Leave() noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// What a capture thread that was let go may still touch (the gate, the hooks and their lock) is never
// destroyed: such a thread may be inside the library's start (JACK's client start sleeps) when the
// process ends, and leave the gate after the exit handlers have run.
PaGate& LibraryGate() {
  static NoDestructor<PaGate> gate;
  return *gate;
}

// Holds the library for its scope.
class PaLock {
 public:
  // Throws CaptureError(kDeviceNoAnswer) once the wait has run out.
  PaLock() : held_(LibraryGate().Enter(kPortAudioLockWait)) {
    if (!held_) throw CaptureError(kDeviceNoAnswer);
  }
  // For destructors, which must not throw: check Held().
  explicit PaLock(std::nothrow_t) : held_(LibraryGate().Enter(kPortAudioLockWait)) {}
  ~PaLock() {
    if (held_) LibraryGate().Leave();
  }
  PaLock(const PaLock&) = delete;
  PaLock& operator=(const PaLock&) = delete;
  bool Held() const { return held_; }

 private:
  const bool held_;
};

std::mutex& HookMutex() {
  static NoDestructor<std::mutex> mutex;
  return *mutex;
}

enum HookStep { kStartHook, kOpenHook };

std::function<void()>& Hook(HookStep step) {
  static NoDestructor<std::array<std::function<void()>, 2>> hooks;
  return (*hooks)[step];
}

void SetHook(HookStep step, std::function<void()> hook) {
  const std::lock_guard<std::mutex> lock(HookMutex());
  Hook(step) = std::move(hook);
}

void RunHook(HookStep step) {
  std::function<void()> hook;
  {
    const std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook(step);
  }
  if (hook) hook();
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

void InstallQuietHooks() {
  snd_lib_error_set_handler(&QuietAlsa);
  // JACK comes in with PortAudio's JACK host API when that was built in; look its hooks up at run time
  // so the program does not depend on JACK's headers or library itself.
  using HookSetter = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<HookSetter>(symbol)(&QuietJack);
  }
}

std::string PaText(PaError error) { return Pa_GetErrorText(error); }

// The PortAudio index of the device a device number names, or paNoDevice.
PaDeviceIndex FindInputDevice(int32_t device) {
  if (device < 0) return Pa_GetDefaultInputDevice();
  int32_t number = 0;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxInputChannels < 1) continue;
    if (number == device) return i;
    ++number;
  }
  return paNoDevice;
}

}  // namespace

void SetPortAudioOpenHook(std::function<void()> hook) { SetHook(kOpenHook, std::move(hook)); }

void SetPortAudioStartHook(std::function<void()> hook) { SetHook(kStartHook, std::move(hook)); }

PortAudioLibrary::PortAudioLibrary() {
  const PaLock lock;
  static std::once_flag hooks_once;
  std::call_once(hooks_once, InstallQuietHooks);
  RunHook(kStartHook);
  const PaError error = Pa_Initialize();
  if (error != paNoError) throw CaptureError("Unable to start the audio system: " + PaText(error));
}

PortAudioLibrary::~PortAudioLibrary() {
  // With the library held by a hung call it stays initialised: one count too many costs nothing,
  // a wait without end would hold this thread.
  const PaLock lock(std::nothrow);
  if (lock.Held()) Pa_Terminate();
}

std::vector<std::string> RecordingDeviceNames() {
  PortAudioLibrary library;
  const PaLock lock;
  std::vector<std::string> names;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info != nullptr && info->maxInputChannels > 0) names.emplace_back(info->name ? info->name : "");
  }
  return names;
}

std::string DefaultRecordingDeviceName() {
  PortAudioLibrary library;
  const PaLock lock;
  const PaDeviceIndex index = Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
  return info != nullptr && info->name != nullptr ? info->name : "";
}

void PortAudioCapture::StreamCloser::operator()(void* stream) const noexcept {
  // As above: a stream that cannot be closed while the library hangs is left open, not waited for.
  const PaLock lock(std::nothrow);
  if (!lock.Held()) return;
  Pa_AbortStream(stream);
  Pa_CloseStream(stream);
}

PortAudioCapture::PortAudioCapture(int32_t device, int32_t sample_rate, int32_t polling_interval_ms)
    : device_(device), sample_rate_(sample_rate), polling_interval_ms_(std::max<int32_t>(1, polling_interval_ms)) {}

PortAudioCapture::~PortAudioCapture() { Flush(); }

void PortAudioCapture::Init() {
  Flush();
  auto library = std::make_unique<PortAudioLibrary>();
  // Declared before the lock: on a failure the lock is released first, then the closer takes it.
  std::unique_ptr<void, StreamCloser> stream;
  {
    const PaLock lock;
    RunHook(kOpenHook);
    const PaDeviceIndex index = FindInputDevice(device_);
    if (index == paNoDevice) throw CaptureError("Recording device " + std::to_string(device_) + " not found");
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    PaStreamParameters input{};
    input.device = index;
    input.channelCount = 1;
    input.sampleFormat = paInt16;
    input.suggestedLatency = info->defaultHighInputLatency;
    PaStream* raw = nullptr;
    PaError error = Pa_OpenStream(&raw, &input, nullptr, sample_rate_, paFramesPerBufferUnspecified, paClipOff,
                                  nullptr, nullptr);
    if (error != paNoError) throw CaptureError("Unable to open recording device: " + PaText(error));
    stream.reset(raw);
    error = Pa_StartStream(raw);
    if (error != paNoError) throw CaptureError("Unable to start recording: " + PaText(error));
  }
  library_ = std::move(library);
  stream_ = std::move(stream);
}

std::size_t PortAudioCapture::GetData(uint8_t* dest, std::size_t wanted) {
  if (!stream_) return 0;
  // One polling interval's worth of samples, or what the caller can take if that is less.
  const long interval_frames = std::max<long>(1, static_cast<long>(sample_rate_) * polling_interval_ms_ / 1000);
  const long frames = std::min<long>(interval_frames, static_cast<long>(wanted / 2));
  if (frames < 1) return 0;
  // Polled rather than a blocking read, so that a stop is seen within a few milliseconds even when the
  // device delivers nothing; each pause lasts about as long as the missing samples take to come.
  while (!aborted_.load(std::memory_order_acquire)) {
    const long available = Pa_GetStreamReadAvailable(stream_.get());
    if (available == paInputOverflowed) {
      // Samples were lost (the machine was busy); the stream goes on, so the page does too.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (available < 0) throw CaptureError("Recording failed: " + PaText(static_cast<PaError>(available)));
    if (available >= frames) {
      const PaError error = Pa_ReadStream(stream_.get(), dest, frames);
      // An overflow only means samples were lost before this block; the block itself is good.
      if (error != paNoError && error != paInputOverflowed) throw CaptureError("Recording failed: " + PaText(error));
      return static_cast<std::size_t>(frames) * 2;
    }
    const long missing_ms = (frames - available) * 1000 / sample_rate_;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<long>(missing_ms, 1, 10)));
  }
  return 0;
}

void PortAudioCapture::Flush() noexcept {
  stream_.reset();
  library_.reset();
}

}  // namespace hx
