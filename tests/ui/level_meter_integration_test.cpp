// The input level meter through the real window and the recording options dialog: a live page from a
// file that plays a tone, then silence, then the tone again; the dialog listening to a device, to the
// running page, and to a device that hangs in its open; the dialog's device list from a sound system
// that hangs in its start.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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
  // The dialog once its device list has arrived (it is asked for off the window's thread).
  static bool Listed(const hx::TfrmSoundCard& dialog) {
    return Eventually([&] { return !dialog.Looking(); }, std::chrono::seconds(10));
  }
};

TEST_F(LevelMeterTest, ALivePageShowsTheToneSaysWhenItFallsSilentAndRestsWhenItEnds) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  // -12 dBFS tone (read as the device delivers it, before the page's gain), 6.5 s of silence, the tone again.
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
      << "the tone reads about -12 dBFS: " << panel.Meter->value();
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
    ASSERT_TRUE(Listed(dialog));
    EXPECT_TRUE(Eventually([&] { return panel.Meter->value() >= 90; }, 5s)) << panel.Meter->value();
    dialog.cbSoundCard->setCurrentIndex(2);  // "Quiet": about -44 dBFS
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
  ASSERT_TRUE(Listed(dialog));
  dialog.cbSoundCard->setCurrentIndex(2);
  EXPECT_TRUE(Eventually([&] { return dialog.LevelPanel->Meter->value() >= 90; }, 5s))
      << "the dialog shows the page's level: " << dialog.LevelPanel->Meter->value();
  QTest::qWait(300);
  EXPECT_FALSE(dialog.LevelPanel->Note->isVisible()) << dialog.LevelPanel->Note->text().toStdString();
  dialog.BitBtn2->click();
  w.Button5->click();
  EXPECT_TRUE(LivePageGone(w));
}

// Who calls a capture's Abort: the release of its listener does (once or more), first thing.
struct TAborts {
  std::atomic<int> created{0};  // captures made: a listener for each
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::size_t Count() {
    const std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
  }
};

// The system's capture of a device, noting the thread that releases it.
class TWatchedCapture final : public hx::CaptureInput {
 public:
  TWatchedCapture(int32_t device, int32_t rate, std::shared_ptr<TAborts> aborts)
      : capture_(device, rate), aborts_(std::move(aborts)) {
    ++aborts_->created;
  }
  void Init() override { capture_.Init(); }
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override { return capture_.GetData(dest, wanted); }
  void Flush() noexcept override { capture_.Flush(); }
  void Abort() noexcept override {
    {
      const std::lock_guard<std::mutex> lock(aborts_->mutex);
      aborts_->threads.push_back(std::this_thread::get_id());
    }
    capture_.Abort();
  }

 private:
  hx::PortAudioCapture capture_;
  const std::shared_ptr<TAborts> aborts_;
};

// A listener stuck in its device's open (or waiting for the library a hung open holds) is let go off the
// window's thread: by another entry, by OK, by Cancel.
TEST_F(LevelMeterTest, ADeviceThatHangsInItsOpenHoldsNeitherTheDialogNorTheWindow) {
  hx::TfrmMainWin& w = MakeWindow();
  const int tests = hx::RunningDeviceTests();
  const auto aborts = std::make_shared<TAborts>();
  hx::SetDeviceTestCapture([aborts](int32_t device, int32_t rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<TWatchedCapture>(device, rate, aborts));
  });
  HangingCall hang;
  hx::SetRecordingDeviceLister([] { return std::vector<std::string>{"Default recording device", "Other"}; });
  hx::RecordingDevice = -1;
  {
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    ASSERT_TRUE(Listed(dialog));
    hx::TLevelPanel& panel = *dialog.LevelPanel;
    ASSERT_TRUE(hang.WaitEntered());
    EXPECT_TRUE(Eventually([&] { return NoteSays(panel, hx::kDeviceNoAnswer); }, 10s))
        << panel.Note->text().toStdString();
    // Another device: its open waits for the hung one's lock a bounded time and says why it gave up.
    std::size_t released = aborts->Count();
    dialog.cbSoundCard->setCurrentIndex(1);
    EXPECT_TRUE(Eventually([&] { return aborts->Count() > released; })) << "the hung listener was not released";
    EXPECT_TRUE(Eventually(
        [&] { return NoteSays(panel, QStringLiteral("Unable to open the recording device: ") + hx::kDeviceNoAnswer); },
        10s))
        << panel.Note->text().toStdString();
    // Back to the default device, whose listener then waits for the library the hung open holds.
    released = aborts->Count();
    const int listeners = aborts->created;
    dialog.cbSoundCard->setCurrentIndex(0);
    EXPECT_TRUE(Eventually([&] { return aborts->Count() > released; }));
    ASSERT_TRUE(Eventually([&] { return aborts->created > listeners; })) << "no listener for the default device";
    released = aborts->Count();
    dialog.BitBtn1->click();
    EXPECT_TRUE(Eventually([&] { return aborts->Count() > released; })) << "OK released no listener";
  }
  {
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    ASSERT_TRUE(Listed(dialog));
    const std::size_t released = aborts->Count();
    dialog.BitBtn2->click();
    EXPECT_TRUE(Eventually([&] { return aborts->Count() > released; })) << "Cancel released no listener";
  }
  {
    const std::lock_guard<std::mutex> lock(aborts->mutex);
    EXPECT_EQ(0, std::count(aborts->threads.begin(), aborts->threads.end(), std::this_thread::get_id()))
        << "releases of " << aborts->threads.size() << " on the window's thread, which waited for a listener's end";
  }
  // The listeners that were let go end once the hung open returns.
  hang.Release();
  EXPECT_TRUE(Eventually([&] { return hx::RunningDeviceTests() == tests; }, 15s));
}

// The device list from a sound system that hangs in its start: the dialog opens at once, looking, while
// the window's thread goes on (the meter reads the saved device meanwhile); the list fills when the
// listing returns. Held past the list's wait, the saved device is shown as not answering, still chosen.
TEST_F(LevelMeterTest, ADeviceListThatHangsHoldsNeitherTheDialogNorTheWindow) {
  hx::TfrmMainWin& w = MakeWindow();
  const int tests = hx::RunningDeviceTests();
  hx::SetRecordingDeviceLister(nullptr);
  // The meter's device is a file: only the listing meets the sound library.
  hx::SetDeviceTestCapture(FileDevice("tone", MakeTone(8000, 2.0, 1000, 8000)));
  hx::RecordingDevice = 40;  // beyond any device the system lists
  {
    HangingCall hang(&hx::SetPortAudioStartHook);
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    ASSERT_TRUE(hang.WaitEntered()) << "the listing never started the library";
    EXPECT_TRUE(dialog.Looking()) << "the dialog waited for the list";
    ASSERT_EQ(1, dialog.cbSoundCard->count());
    EXPECT_EQ(hx::kLookingForDevicesText, dialog.cbSoundCard->currentText());
    bool ticked = false;
    QTimer::singleShot(0, &dialog, [&ticked] { ticked = true; });
    EXPECT_TRUE(Eventually([&] { return ticked; }, 1s)) << "the window's thread is held";
    hang.Release();
    ASSERT_TRUE(Listed(dialog));
    EXPECT_EQ("Recording device 40 (not found)", dialog.cbSoundCard->currentText().toStdString());
    EXPECT_TRUE(Eventually([&] { return dialog.LevelPanel->Meter->value() >= 70; }, 5s))
        << "the saved device is heard: " << dialog.LevelPanel->Meter->value();
    dialog.BitBtn2->click();
  }
  EXPECT_TRUE(Eventually([&] { return hx::RunningDeviceTests() == tests; }, 15s));

  hx::RecordingDevice = 2;
  HangingCall hang(&hx::SetPortAudioStartHook);
  {
    hx::TfrmSoundCard dialog(&w);
    dialog.show();
    ASSERT_TRUE(Listed(dialog)) << "the list waits for the sound system a bounded time";
    EXPECT_EQ(2, dialog.cbSoundCard->count());
    EXPECT_EQ("Recording device 2 (not answering)", dialog.cbSoundCard->currentText().toStdString());
    dialog.BitBtn1->click();
    EXPECT_EQ(2, hx::RecordingDevice.load());
  }
  EXPECT_TRUE(Eventually([&] { return hx::RunningDeviceTests() == tests + 1; }, 5s))
      << "the listing that was let go counts as a device test: " << hx::RunningDeviceTests() - tests;
  hang.Release();
  EXPECT_TRUE(Eventually([&] { return hx::RunningDeviceTests() == tests; }, 15s));
}

}  // namespace
}  // namespace hxtest
