// The input level meter (a bar from -60 to 0 dBFS with a peak-hold mark and a clipping colour) and its
// panel: caption, meter and the line under it, read 12 times a second while there is something to hear.
#pragma once

#include <QProgressBar>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "audio/input_level.h"

class QLabel;
class QTimer;

namespace hx {

// "No sound from the recording device: ..." under the meter of a live page that carries only silence.
inline constexpr const char* kSilentInputText =
    "No sound from the recording device: check that the microphone is on and not muted";

// A progress bar to assistive tools (role, value 0-100, name "Input level"), painted as a level meter.
class TLevelMeter final : public QProgressBar {
 public:
  explicit TLevelMeter(QWidget* parent = nullptr);
  void Show(const TMeterShow& show);
  const TMeterShow& Shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TMeterShow shown_;
};

class TLevelPanel final : public QWidget {
 public:
  // A reading covers the blocks since the last one: 80 ms of input, read 12 times a second.
  static constexpr std::chrono::milliseconds kReadInterval{80};

  explicit TLevelPanel(QWidget* parent = nullptr);

  TLevelMeter* Meter = nullptr;
  QLabel* Note = nullptr;  // hidden while it has nothing to say

  // Asked at each reading for the level to read; none means nothing is heard any more: the panel rests.
  std::function<std::shared_ptr<TInputLevel>()> Source;
  // Called after each reading (a device's trouble for the line under the meter).
  std::function<void(LevelClock::time_point now)> OnReading;

  // Starts reading; with `watch_silence` a live input that stays quiet is said under the meter and logged.
  void Start(bool watch_silence);
  // No timer runs, the meter reads 0 and the line under it is hidden.
  void Rest();
  bool Reading() const;
  // Empty hides the line.
  void SetNote(const QString& text);
  // A new source: the meter starts again from the bottom.
  void Restart();

 private:
  void Read();

  QTimer* timer_ = nullptr;
  TMeterBallistics ballistics_;
  std::optional<TSilenceWatch> silence_;
  std::shared_ptr<TInputLevel> read_;  // the level of the last reading
  TInputLevel::TReader reader_;         // this panel's place in it
};

// The running live page's level, for the recording options dialog, which shows it rather than open the
// device a second time. Window thread only.
void SetLivePageLevel(std::function<std::shared_ptr<TInputLevel>()> source);
std::shared_ptr<TInputLevel> LivePageLevel();

}  // namespace hx
