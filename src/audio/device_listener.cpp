// The device listener: a capture output whose blocks go to a level only, its errors kept as text.
#include "audio/device_listener.h"

#include <exception>
#include <string_view>
#include <vector>

#include "audio/live_intercom_thread.h"
#include "audio/mulaw_conversion.h"
#include "platform/portaudio_capture.h"

namespace hx {

TDeviceListener::TDeviceListener(int32_t device, THXAudioFormat format, const CaptureFactory& capture)
    : ulaw_(format == THXAudioFormat::uLaw), started_(LevelClock::now()) {
  // As a live page captures and converts.
  const int32_t rate = ulaw_ ? TLiveIntercomThread::kULawRate : TLiveIntercomThread::kMp3Rate;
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
  out_.OnAudioRecorded = [level = level_, state = state_, ulaw = ulaw_](TLiveOut*, const uint8_t* data,
                                                                       int32_t size) {
    const auto bytes = static_cast<std::size_t>(std::max<int32_t>(0, size));
    if (ulaw) {
      std::vector<uint8_t> codes;
      ConvertPCMToULaw(data, size, codes, TLiveIntercomThread::kULawGain);
      level->Add(PeakOfULaw(codes.data(), codes.size()));
    } else {
      level->Add(PeakOfPcm(data, bytes));
    }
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

}  // namespace hx
