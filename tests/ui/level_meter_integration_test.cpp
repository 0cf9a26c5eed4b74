// The input level meter through the real window and the recording options dialog: a live page from a
// file that plays a tone, then silence, then the tone again; the dialog listening to a device, to the
// running page, and to a device that hangs in its open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "audio/page_senders.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/hanging_call.h"
#include "platform/file_capture.h"
#include "platform/portaudio_capture.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/level_meter.h"
#include "ui/soundcard_dialog.h"
#include "ui/support/page_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class LevelMeterTest : public PageFixture {
 protected:
  void TearDown() override {
    hx::SetDeviceTestCapture(nullptr);
    hx::SetRecordingDeviceLister(nullptr);
    PageFixture::TearDown();
  }

  // Pages and the dialog's meter record `raw` (16-bit mono at the page's rate) in a loop.
  hx::CaptureFactory FileDevice(const std::string& name, const std::string& raw) {
    const auto path = app_dir.path() / (name + ".raw");
    WriteFileBytes(path, raw);
    return [file = path.string()](int32_t, int32_t rate) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(file, rate, /*loop=*/true));
    };
  }

  static bool NoteSays(const hx::TLevelPanel& panel, const QString& text) {
    return panel.Note->isVisible() && panel.Note->text() == text;
  }
};

TEST_F(LevelMeterTest, ALivePageShowsTheToneSaysWhenItFallsSilentAndRestsWhenItEnds) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  // -12 dBFS tone (the page's gain lifts it to -9), 6.5 s of silence, the tone again.
  const std::string tone = MakeTone(8000, 1.5, 1000, 8000);
  const std::string rest = MakeTone(8000, 4.0, 1000, 8000);
  w.LivePageOptions.capture = FileDevice("tone-silence-tone", tone + std::string(8000 * 2 * 13 / 2, '\0') + rest);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  hx::TLevelPanel& panel = *w.LevelPanel;
  EXPECT_FALSE(panel.Reading()) << "no timer runs at rest";
  EXPECT_EQ(0, panel.Meter->value());
  const QString silent = QString::fromUtf8(hx::kSilentInputText);
  MarkLog({hx::kSilentInputText});

  w.Button4->click();
  EXPECT_TRUE(panel.Reading());
  EXPECT_TRUE(Eventually([&] { return panel.Meter->value() >= 75 && panel.Meter->value() <= 90; }, 5s))
      << "the tone reads about -9 dBFS: " << panel.Meter->value();
  EXPECT_FALSE(panel.Note->isVisible());
  ASSERT_TRUE(Eventually([&] { return NoteSays(panel, silent); }, 12s)) << "five seconds of silence are said";
  EXPECT_EQ(0, panel.Meter->value());
  EXPECT_TRUE(Eventually([&] { return !panel.Note->isVisible(); }, 8s)) << "the tone came back";
  EXPECT_GE(panel.Meter->value(), 75);
  EXPECT_FALSE(w.li.expired()) << "the page went on";
  FlushLog();
  EXPECT_EQ(1, Since(hx::kSilentInputText)) << "one line, none when the sound came back";

  w.Button5->click();
  ASSERT_TRUE(LivePageGone(w));
  EXPECT_TRUE(Eventually([&] { return !panel.Reading(); }, 2s)) << "the timer stops with the page";
  EXPECT_EQ(0, panel.Meter->value());
  EXPECT_FALSE(panel.Note->isVisible());
}

TEST_F(LevelMeterTest, TheDialogListensToTheChosenDeviceOrToTheRunningPage) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  hx::ServerAudioFormat = hx::THXAudioFormat::uLaw;
  hx::SetRecordingDeviceLister([] { return std::vector<std::string>{"Default recording device", "Loud", "Quiet"}; });
  // Device 0 plays a tone near full scale, device 1 a quiet one; the default device cannot be opened.
  const hx::CaptureFactory loud = FileDevice("loud", MakeTone(8000, 2.0, 1000, 20000));
  const hx::CaptureFactory quiet = FileDevice("quiet", MakeTone(8000, 2.0, 1000, 200));
  hx::SetDeviceTestCapture([&](int32_t device, int32_t rate) -> std::unique_ptr<hx::CaptureInput> {
    if (device < 0) throw hx::CaptureError("Recording device -1 not found");
    return (device == 0 ? loud : quiet)(device, rate);
  });
  hx::RecordingDevice = 0;
  {
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    hx::TLevelPanel& panel = *dialog.LevelPanel;
    EXPECT_TRUE(Eventually([&] { return panel.Meter->value() >= 90; }, 5s)) << panel.Meter->value();
    dialog.cbSoundCard->setCurrentIndex(2);  // "Quiet": about -40 dBFS after the page's gain
    EXPECT_TRUE(Eventually([&] { return panel.Meter->value() > 10 && panel.Meter->value() < 45; }, 5s))
        << panel.Meter->value();
    dialog.cbSoundCard->setCurrentIndex(0);
    EXPECT_TRUE(Eventually(
        [&] { return NoteSays(panel, "Unable to open the recording device: Recording device -1 not found"); }, 5s))
        << panel.Note->text().toStdString();
    EXPECT_EQ(0, panel.Meter->value());
    dialog.BitBtn2->click();
    EXPECT_FALSE(panel.Reading()) << "Cancel stops the listening";
  }

  // During a live page the dialog shows the page's level and opens no device.
  w.LivePageOptions.capture = loud;
  w.Button4->click();
  ASSERT_FALSE(w.li.expired());
  hx::SetDeviceTestCapture([](int32_t, int32_t) -> std::unique_ptr<hx::CaptureInput> {
    throw hx::CaptureError("opened a second time");
  });
  hx::TfrmSoundCard dialog(&w);
  dialog.show();
  dialog.cbSoundCard->setCurrentIndex(2);
  EXPECT_TRUE(Eventually([&] { return dialog.LevelPanel->Meter->value() >= 90; }, 5s))
      << "the dialog shows the page's level: " << dialog.LevelPanel->Meter->value();
  QTest::qWait(300);
  EXPECT_FALSE(dialog.LevelPanel->Note->isVisible()) << dialog.LevelPanel->Note->text().toStdString();
  dialog.BitBtn2->click();
  w.Button5->click();
  EXPECT_TRUE(LivePageGone(w));
}

TEST_F(LevelMeterTest, ADeviceThatHangsInItsOpenHoldsNeitherTheDialogNorTheWindow) {
  hx::TfrmMainWin& w = MakeWindow();
  const int senders = hx::RunningPageSenders();
  HangingCall hang;
  hx::SetRecordingDeviceLister([] { return std::vector<std::string>{"Default recording device", "Other"}; });
  const auto start = std::chrono::steady_clock::now();
  {
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    hx::TLevelPanel& panel = *dialog.LevelPanel;
    EXPECT_TRUE(Eventually([&] { return NoteSays(panel, hx::kDeviceNoAnswer); }, 10s))
        << panel.Note->text().toStdString();
    // Another device: its open waits for the hung one's lock a bounded time and says why it gave up.
    dialog.cbSoundCard->setCurrentIndex(1);
    EXPECT_TRUE(Eventually(
        [&] { return NoteSays(panel, QStringLiteral("Unable to open the recording device: ") + hx::kDeviceNoAnswer); },
        10s))
        << panel.Note->text().toStdString();
    dialog.BitBtn2->click();
  }
  // The device list on the window's thread waits a bounded time too, then offers the default entry.
  hx::SetRecordingDeviceLister(nullptr);
  {
    hx::TfrmSoundCard dialog(&w);
    EXPECT_EQ(1, dialog.cbSoundCard->count());
    dialog.BitBtn2->click();
  }
  // Bounded waits only: well within the 60 s the open hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
  // The listeners that were let go end once the hung open returns.
  hang.Release();
  EXPECT_TRUE(Eventually([&] { return hx::RunningPageSenders() == senders; }, 15s));
}

}  // namespace
}  // namespace hxtest
