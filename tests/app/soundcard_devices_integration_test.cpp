// The sound dialog's list from the system's own devices: PortAudio over ALSA, with an ALSA device of the
// test's own that plays a file as its capture. The entry the operator picks is the device that records.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/support/dialog_fixture.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"
#include "ui/soundcard_dialog.h"

namespace hxtest {
namespace {

constexpr int kRate = 8000;

// Two test devices, each playing a file of its own; the default device is the second.
const char* const kDevices[] = {"hxcapa", "hxcapb"};

class SoundCardSystemListTest : public DialogFixture {
 protected:
  // ALSA takes its configuration when PortAudio first probes it: set before anything in this process does.
  void SetUp() override {
    DialogFixture::SetUp();
    hx::SetRecordingDeviceLister(nullptr);
    std::string conf;
    for (int d = 0; d < 2; ++d) {
      // Two bytes per sample, each sample its own number, longer than anything read: no stale data.
      std::string& bytes = recordings[d];
      for (int i = 0; i < kRate * 4; ++i) {
        const auto sample = static_cast<uint16_t>(i * (d == 0 ? 7 : 13) + d * 1000);
        bytes += static_cast<char>(sample & 0xFF);
        bytes += static_cast<char>(sample >> 8);
      }
      const auto raw = device_dir.path() / (std::string(kDevices[d]) + ".raw");
      WriteFileBytes(raw, bytes);
      conf += std::string("pcm.") + kDevices[d] + " { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
              raw.string() + "\" format \"raw\" }\n";
    }
    conf += std::string("pcm.!default \"") + kDevices[1] + "\"\n";
    WriteFileBytes(device_dir.path() / "asound.conf", conf);
    setenv("ALSA_CONFIG_PATH", (device_dir.path() / "asound.conf").c_str(), 1);
  }

  // The dialog once its device list has arrived (it is asked for off the window's thread).
  static void AwaitList(const hx::TfrmSoundCard& dialog) {
    EXPECT_TRUE(Eventually([&] { return !dialog.Looking(); }, std::chrono::seconds(10))) << "no device list";
  }

  // The first bytes the device numbered `device` records.
  static std::string Record(int32_t device) {
    hx::PortAudioCapture capture(device, kRate);
    capture.Init();
    std::string bytes(320, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::size_t n = capture.GetData(reinterpret_cast<uint8_t*>(bytes.data()) + got, bytes.size() - got);
      if (n == 0) break;
      got += n;
    }
    capture.Flush();
    return bytes.substr(0, got);
  }

  TempDir device_dir;
  std::string recordings[2];
};

TEST_F(SoundCardSystemListTest, TheEntryChosenIsTheDeviceThatRecords) {
  for (int d = 0; d < 2; ++d) {
    hx::RecordingDevice = -1;
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    ASSERT_GE(dialog.cbSoundCard->count(), 3);
    EXPECT_EQ(dialog.cbSoundCard->itemText(0), "default");  // the default device's own name
    const int entry = dialog.cbSoundCard->findText(kDevices[d]);
    ASSERT_GE(entry, 1) << kDevices[d] << " is not listed";

    dialog.cbSoundCard->setCurrentIndex(entry);
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    // The number stored for the entry records the device the entry named.
    EXPECT_EQ(Record(hx::RecordingDevice.load()), recordings[d].substr(0, 320)) << kDevices[d];
  }
  // The default entry (-1) records the system's default device.
  EXPECT_EQ(Record(-1), recordings[1].substr(0, 320));
}

// A saved device that the system no longer lists: the dialog shows it missing, selected, as the capture
// of a page meets it; OK keeps it, and another entry chosen then records.
TEST_F(SoundCardSystemListTest, AMissingSavedDeviceIsShownAsThePagesMeetIt) {
  hx::RecordingDevice = -1;
  int devices = 0;
  {
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    devices = dialog.cbSoundCard->count() - 1;
  }
  ASSERT_GE(devices, 2);

  const int32_t missing = devices + 4;  // a number well beyond the last device
  hx::RecordingDevice = missing;
  {
    hx::TfrmSoundCard dialog;
    AwaitList(dialog);
    EXPECT_EQ(dialog.cbSoundCard->currentText().toStdString(),
              "Recording device " + std::to_string(missing) + " (not found)");
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  }
  ASSERT_EQ(hx::RecordingDevice.load(), missing);
  hx::PortAudioCapture capture(hx::RecordingDevice.load(), kRate);
  try {
    capture.Init();
    ADD_FAILURE() << "device " << missing << " records";
  } catch (const hx::CaptureError& error) {
    EXPECT_EQ(std::string(error.what()), "Recording device " + std::to_string(missing) + " not found");
  }

  hx::TfrmSoundCard dialog;
  AwaitList(dialog);
  const int entry = dialog.cbSoundCard->findText(kDevices[0]);
  ASSERT_GE(entry, 1);
  dialog.cbSoundCard->setCurrentIndex(entry);
  QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(Record(hx::RecordingDevice.load()), recordings[0].substr(0, 320));
}

}  // namespace
}  // namespace hxtest
