// The level meter's painting and the panel's reading timer, its ballistics and the silence line.
#include "ui/level_meter.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "log/program_log.h"

namespace hx {
namespace {

// A function-local static, so the holder exists on first use. It stays empty until
// SetLivePageLevel gives it a source.
std::function<std::shared_ptr<TInputLevel>()>& LivePageSource() {
  static std::function<std::shared_ptr<TInputLevel>()> source;
  return source;
}

}  // namespace

TLevelMeter::TLevelMeter(QWidget* parent) : QProgressBar(parent) {
  setObjectName(QStringLiteral("InputLevel"));
  setAccessibleName(QStringLiteral("Input level"));
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
  setFixedHeight(14);
}

// The explicit update matters because setValue repaints only when the value itself changes.
void TLevelMeter::Show(const TMeterShow& show) {
  shown_ = show;
  setValue(show.value);
  update();  // the hold mark and the colour may change while the value does not
}

// The frame is one pixel inside the widget's rect, and the bar starts one pixel inside the frame.
// For a widget 102 pixels wide, the frame is 101 and inner is 100, so a value of 37 fills 37
// pixels.
void TLevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(frame, palette().color(QPalette::Base));
  const int inner = frame.width() - 1;
  const int bar = inner * shown_.value / 100;
  // Green while the input is clean, red while it clips (samples at full scale for more than a moment).
  const QColor colour = shown_.clipping ? QColor(0xd0, 0x20, 0x20) : QColor(0x2e, 0xa0, 0x40);
  if (bar > 0) painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, bar, frame.height() - 1), colour);
  // A 2-pixel mark whose right edge falls at the hold level. Low levels are clamped to the left
  // edge: a hold of 1 gives 100*1/100-2 = -1, which becomes 0.
  if (shown_.hold > 0) {
    const int x = frame.left() + 1 + std::max(0, inner * shown_.hold / 100 - 2);
    painter.fillRect(QRect(x, frame.top() + 1, 2, frame.height() - 1), palette().color(QPalette::WindowText));
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame);
}

// The timer is made here but does not run until Start.
TLevelPanel::TLevelPanel(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Input level:"), this);
  Meter = new TLevelMeter(this);
  caption->setBuddy(Meter);
  Note = new QLabel(this);
  Note->setObjectName(QStringLiteral("InputLevelNote"));
  Note->setWordWrap(true);
  Note->hide();
  column->addWidget(caption);
  column->addWidget(Meter);
  column->addWidget(Note);
  timer_ = new QTimer(this);
  timer_->setInterval(kReadInterval);
  connect(timer_, &QTimer::timeout, this, &TLevelPanel::Read);
}

// The immediate Read shows a level without waiting for the first 80 ms tick. If Source gives
// nothing, that Read rests the panel at once and stops the timer again.
void TLevelPanel::Start(bool watch_silence) {
  Restart();
  silence_.reset();
  if (watch_silence) silence_.emplace(LevelClock::now());
  SetNote(QString());
  timer_->start();
  Read();
}

// Leaves the timer, read_ and the silence watch as they are; only the meter and the place in the
// readings start over.
void TLevelPanel::Restart() {
  ballistics_.Reset();
  reader_ = {};  // what came before belongs to the last source
  Meter->Show(TMeterShow{});
}

void TLevelPanel::Rest() {
  timer_->stop();
  silence_.reset();
  read_.reset();
  Restart();
  SetNote(QString());
}

bool TLevelPanel::Reading() const { return timer_->isActive(); }

void TLevelPanel::SetNote(const QString& text) {
  if (Note->text() != text) Note->setText(text);
  Note->setVisible(!text.isEmpty());
}

// Reading order: find the source, restart if it changed, take one reading, then update the meter,
// the silence line and the callback, all at the same `now`.
void TLevelPanel::Read() {
  std::shared_ptr<TInputLevel> level = Source ? Source() : nullptr;
  if (!level) {
    Rest();
    return;
  }
  // Sources are compared by object identity. read_ is null after Start or Rest, so the first
  // source is only recorded, because the panel was just restarted.
  if (level != read_) {
    if (read_) Restart();
    read_ = level;
  }
  const LevelClock::time_point now = LevelClock::now();
  const TInputLevel::TReading reading = level->Read(reader_);
  Meter->Show(ballistics_.Next(now, reading));
  // Only the start of a silence is logged. Its end clears the line without a log entry.
  if (silence_) {
    switch (silence_->Observe(now, reading)) {
      case TSilenceWatch::TChange::Began:
        SetNote(QString::fromUtf8(kSilentInputText));
        WriteLog(kSilentInputText);
        break;
      case TSilenceWatch::TChange::Ended:
        SetNote(QString());
        break;
      case TSilenceWatch::TChange::None:
        break;
    }
  }
  if (OnReading) OnReading(now);
}

void SetLivePageLevel(std::function<std::shared_ptr<TInputLevel>()> source) { LivePageSource() = std::move(source); }

// Gives null when no source is set or the set source has nothing to offer.
std::shared_ptr<TInputLevel> LivePageLevel() {
  const auto& source = LivePageSource();
  return source ? source() : nullptr;
}

}  // namespace hx
