// The sound recording options dialog with a fixed device list: entries, selection rules, OK and
// Cancel, the hidden RTP box; and both small dialogs created anew, centred and released on close. (The
// list from the system's own devices: soundcard_devices_integration_test.cpp.)
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/support/dialog_fixture.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"
#include "ui/about_dialog.h"
#include "ui/soundcard_dialog.h"

namespace hxtest {
namespace {

class SoundCardDialogTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    UseDevices({"Built-in Microphone", "USB Headset"});
  }
  void TearDown() override {
    hx::SetRecordingDeviceLister(nullptr);
    DialogFixture::TearDown();
  }
  // The dialog once its device list has arrived (it is asked for off the window's thread).
  static void AwaitList(const hx::TfrmSoundCard& dialog) {
    EXPECT_TRUE(Eventually([&] { return !dialog.Looking(); })) << "the device list never arrived";
  }
  // The default device's entry first, then one entry per device.
  static void UseDevices(std::vector<std::string> devices) {
    hx::SetRecordingDeviceLister([devices] {
      std::vector<std::string> entries{"System default"};
      entries.insert(entries.end(), devices.begin(), devices.end());
      return entries;
    });
  }
};

TEST_F(SoundCardDialogTest, ListsTheDefaultFirstAndSelectsTheStoredDevice) {
  struct Case {
    int32_t stored;
    int entries;
    const char* selected;
  };
  // Two devices: numbers -1, 0 and 1 exist. A negative number is the default device, as it is to the
  // capture; a number beyond the devices is shown as the missing device it is, after them.
  const Case cases[] = {{-1, 3, "System default"},
                        {0, 3, "Built-in Microphone"},
                        {1, 3, "USB Headset"},
                        {2, 4, "Recording device 2 (not found)"},
                        {-2, 3, "System default"},
                        {1000, 4, "Recording device 1000 (not found)"}};
  for (const Case& c : cases) {
    hx::RecordingDevice = c.stored;
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    ASSERT_EQ(dialog.cbSoundCard->count(), c.entries) << "stored " << c.stored;
    EXPECT_EQ(dialog.cbSoundCard->itemText(0), "System default");
    EXPECT_EQ(dialog.cbSoundCard->itemText(2), "USB Headset");
    EXPECT_EQ(dialog.cbSoundCard->currentText(), c.selected) << "stored " << c.stored;
    EXPECT_FALSE(dialog.cbSoundCard->isEditable());
  }
}

TEST_F(SoundCardDialogTest, OkStoresTheEntryIndexLessOneAndSaves) {
  struct Case {
    int32_t stored;
    int choose;  // -1: leave the selection as it is
    int32_t expected;
  };
  // A missing device (2, 1000) stays chosen while its entry is; choosing a present one replaces it.
  const Case cases[] = {{1, -1, 1}, {2, -1, 2}, {1000, -1, 1000}, {2, 2, 1}, {1000, 0, -1}, {-1, 1, 0}, {0, 0, -1}};
  for (const Case& c : cases) {
    hx::RecordingDevice = c.stored;
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    if (c.choose >= 0) dialog.cbSoundCard->setCurrentIndex(c.choose);
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(hx::RecordingDevice.load(), c.expected) << "stored " << c.stored;
    EXPECT_NE(IniText().find("SoundDevice=" + std::to_string(c.expected) + "\r\n"), std::string::npos);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

TEST_F(SoundCardDialogTest, NoDeviceAtAllLeavesOnlyTheDefault) {
  UseDevices({});
  hx::RecordingDevice = -1;
  hx::TfrmSoundCard dialog;
  AwaitList(dialog);
  ASSERT_EQ(dialog.cbSoundCard->count(), 1);
  EXPECT_EQ(dialog.cbSoundCard->currentIndex(), 0);
  QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(hx::RecordingDevice.load(), -1);
}

// The saved device gone with no device left: the list says so, and the operator's choice of the
// default entry is what is stored.
TEST_F(SoundCardDialogTest, ASavedDeviceGoneWithEveryOtherIsShownMissing) {
  UseDevices({});
  hx::RecordingDevice = 0;
  hx::TfrmSoundCard dialog;
  AwaitList(dialog);
  ASSERT_EQ(dialog.cbSoundCard->count(), 2);
  EXPECT_EQ(dialog.cbSoundCard->currentText(), "Recording device 0 (not found)");
  dialog.cbSoundCard->setCurrentIndex(0);
  QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(hx::RecordingDevice.load(), -1);
}

// A listing that takes its time (a sound system slow to answer) holds neither the dialog nor the
// window's thread: the dialog opens looking, OK meanwhile keeps the saved device, and the list fills
// once the listing returns.
TEST_F(SoundCardDialogTest, TheDialogOpensAtOnceAndFillsItsListWhenTheListingArrives) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> inside{0};  // listings that have started and not returned
  };
  const auto gate = std::make_shared<Gate>();
  hx::SetRecordingDeviceLister([gate] {
    ++gate->inside;
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->released; });
    --gate->inside;
    return std::vector<std::string>{"System default", "Built-in Microphone", "USB Headset"};
  });
  const auto release = [&gate] {
    const std::lock_guard<std::mutex> lock(gate->mutex);
    gate->released = true;
    gate->changed.notify_all();
  };

  hx::RecordingDevice = 1000;
  {
    hx::TfrmSoundCard dialog;
    ASSERT_TRUE(Eventually([&] { return gate->inside == 1; })) << "the listing never started";
    // OK while looking: the saved device stays, even one the list would not have named.
    EXPECT_TRUE(dialog.Looking());
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(hx::RecordingDevice.load(), 1000);
  }

  hx::RecordingDevice = 1;
  hx::TfrmSoundCard dialog;
  dialog.show();
  EXPECT_TRUE(Eventually([&] { return gate->inside == 2; })) << "the dialog waited for the listing";
  ASSERT_EQ(dialog.cbSoundCard->count(), 1);
  EXPECT_EQ(dialog.cbSoundCard->currentText().toStdString(), hx::kLookingForDevicesText);
  bool ticked = false;
  QTimer::singleShot(0, &dialog, [&ticked] { ticked = true; });
  EXPECT_TRUE(Eventually([&] { return ticked; }, std::chrono::seconds(1))) << "the window's thread is held";
  EXPECT_EQ(gate->inside, 2) << "the listing returned before its release";

  release();
  AwaitList(dialog);
  ASSERT_EQ(dialog.cbSoundCard->count(), 3);
  EXPECT_EQ(dialog.cbSoundCard->currentText().toStdString(), "USB Headset");
  QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(hx::RecordingDevice.load(), 1);
}

// A sound system that does not answer within the list's wait lists nothing: a saved device is not
// called missing but not answering, and stays chosen; OK keeps it.
TEST_F(SoundCardDialogTest, ASoundSystemThatDoesNotAnswerLeavesTheSavedDeviceChosen) {
  hx::SetRecordingDeviceLister([]() -> std::vector<std::string> { throw hx::CaptureError(hx::kDeviceNoAnswer); });
  struct Case {
    int32_t stored;
    int entries;
    const char* selected;
  };
  const Case cases[] = {{1, 2, "Recording device 1 (not answering)"},
                        {0, 2, "Recording device 0 (not answering)"},
                        {-1, 1, "Default recording device"}};
  for (const Case& c : cases) {
    hx::RecordingDevice = c.stored;
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    ASSERT_EQ(dialog.cbSoundCard->count(), c.entries) << "stored " << c.stored;
    EXPECT_EQ(dialog.cbSoundCard->currentText().toStdString(), c.selected) << "stored " << c.stored;
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(hx::RecordingDevice.load(), c.stored);
  }
}

TEST_F(SoundCardDialogTest, CancelChangesNothing) {
  hx::RecordingDevice = 1;
  hx::TfrmSoundCard dialog;
  AwaitList(dialog);
  dialog.cbSoundCard->setCurrentIndex(0);
  QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
  EXPECT_EQ(hx::RecordingDevice.load(), 1);
  EXPECT_EQ(IniText(), "");  // nothing was written
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SoundCardDialogTest, HiddenRtpBoxPassesTheStoredChoiceThrough) {
  for (const bool rtp : {true, false}) {
    hx::RtpOption = rtp;
    hx::TfrmSoundCard dialog;
    dialog.show();
    EXPECT_FALSE(dialog.chkUseRTP->isVisible());
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(hx::RtpOption.load(), rtp);
    EXPECT_NE(IniText().find(std::string("usertp=") + (rtp ? "1" : "0")), std::string::npos);
  }
}

// Both dialogs from their menu commands: a new modal dialog each time, centred on the owner, gone
// once closed.
TEST_F(SoundCardDialogTest, DialogsAreCreatedAnewCentredAndReleased) {
  QMainWindow owner;
  owner.setGeometry(100, 120, 600, 400);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

  struct Command {
    const char* name;
    std::function<void()> open;
  };
  const Command commands[] = {
      {"frmAbout", [&] { hx::ShowAboutDialog(&owner); }},
      {"frmSoundCard", [&] { hx::ShowSoundCardDialog(&owner); }},
  };
  for (const Command& command : commands) {
    std::vector<QWidget*> seen;
    for (int round = 0; round < 2; ++round) {
      QPoint centre;
      QString name;
      WhenModalOpens([&](QWidget* modal) {
        name = modal->objectName();
        centre = modal->frameGeometry().center();
        seen.push_back(modal);
        modal->close();
      });
      command.open();
      EXPECT_EQ(name, command.name);
      // Centre within a pixel or two (halves are truncated; the frame may differ by a border).
      EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2) << command.name;
      EXPECT_TRUE(owner.findChildren<QDialog*>().isEmpty()) << command.name << " was not released";
    }
  }
}

}  // namespace
}  // namespace hxtest
