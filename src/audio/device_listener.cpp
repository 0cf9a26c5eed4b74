// The device listener: a capture output whose blocks go to a level only, its errors kept as text; and
// its release off the caller's thread.
#include "audio/device_listener.h"

#include <exception>
#include <string_view>
#include <thread>

#include "audio/live_intercom_thread.h"
#include "platform/portaudio_capture.h"

namespace hx {

TDeviceListener::TDeviceListener(int32_t device, THXAudioFormat format, const CaptureFactory& capture)
    : device_(device), started_(LevelClock::now()) {
  // Opened as a live page opens it.
  const int32_t rate = format == THXAudioFormat::uLaw ? TLiveIntercomThread::kULawRate : TLiveIntercomThread::kMp3Rate;
  std::unique_ptr<CaptureInput> input;
  try {
    input = capture ? capture(device, rate) : std::make_unique<PortAudioCapture>(device, rate);
  } catch (const std::exception& e) {
    // Said like a failed open; nothing listens.
    state_->error = e.what();
    return;
  }
  out_.SetInput(std::shared_ptr<CaptureInput>(std::move(input)));
  // The handlers hold only the shared parts: the output thread may outlive this listener.
  // The input's level, as a page's meter reads it: no page's gain, so a tone reads the same here as
  // during a page of either format.
  out_.OnAudioRecorded = [level = level_, state = state_](TLiveOut*, const uint8_t* data, int32_t size) {
    level->Add(PeakOfPcm(data, static_cast<std::size_t>(std::max<int32_t>(0, size))));
    state->answered.store(true, std::memory_order_release);
  };
  out_.OnRunError = [state = state_](const std::string& message) {
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->error = message;
  };
  out_.Run();
}

TDeviceListener::~TDeviceListener() { out_.Disconnect(); }

std::optional<std::string> TDeviceListener::Problem(LevelClock::time_point now) const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  const bool answered = state_->answered.load(std::memory_order_acquire);
  if (state_->error) {
    if (answered) return *state_->error;
    // The capture's own "Unable to open recording device: ..." says the same twice otherwise.
    constexpr std::string_view kCaptureSays = "Unable to open recording device: ";
    std::string_view why = *state_->error;
    if (why.starts_with(kCaptureSays)) why.remove_prefix(kCaptureSays.size());
    return "Unable to open the recording device: " + std::string(why);
  }
  if (!answered && now - started_ >= kAnswerLimit) return std::string(kDeviceNoAnswer);
  return std::nullopt;
}

void LetGoOf(std::unique_ptr<TDeviceListener> listener) noexcept {
  if (!listener) return;
  try {
    std::thread([listener = std::move(listener)]() mutable { listener.reset(); }).detach();
  } catch (...) {
    // No thread to be had: the listener went with the failed start, here, within its bounded release.
  }
}

}  // namespace hx
