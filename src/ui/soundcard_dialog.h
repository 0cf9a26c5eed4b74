// The sound recording options dialog: chooses the recording device of live pages (RecordingDevice);
// its RTP box is hidden and passes RtpOption through unchanged.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/device_listener.h"
#include "platform/capture_input.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace hx {

class TLevelPanel;

// The entries of the device list: entry 0 names the default recording device (device number -1),
// entry i names device number i - 1. The dialog adds an entry after them for a saved device that is
// not listed. Runs on a thread of its own; throws CaptureError(kDeviceNoAnswer) when the sound system
// does not answer (the dialog then cannot tell whether the saved device is there).
using TRecordingDeviceLister = std::function<std::vector<std::string>()>;

// "Looking for recording devices...": the list's only entry until the listing arrives.
inline constexpr const char* kLookingForDevicesText = "Looking for recording devices...";

// Lists the system's recording devices through PortAudio in that form, waiting for the sound system at
// most kRecordingDeviceListWait.
std::vector<std::string> SystemRecordingDeviceEntries();
// Replaces the lister the dialog uses (tests give a fixed list); an empty function restores the system's.
void SetRecordingDeviceLister(TRecordingDeviceLister lister);
// Replaces the capture the dialog's meter listens through (tests give a file); empty restores PortAudio.
void SetDeviceTestCapture(CaptureFactory capture);

class TfrmSoundCard : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSoundCard(QWidget* parent = nullptr);
  ~TfrmSoundCard() override;

  QComboBox* cbSoundCard = nullptr;
  QCheckBox* chkUseRTP = nullptr;  // never shown
  QPushButton* BitBtn1 = nullptr;  // "OK"
  QPushButton* BitBtn2 = nullptr;  // "Cancel"
  TLevelPanel* LevelPanel = nullptr;  // the chosen device's level, or a running live page's

  void BitBtn1Click();  // store the device and the RTP flag, save, close with OK
  void done(int result) override;  // OK and Cancel: the meter stops listening
  // True until the device list has arrived: meanwhile the list says it is looking and stands for the
  // saved device.
  bool Looking() const { return FListing != nullptr; }

 private:
  struct TListingDelivery;

  void FormCreate();
  // The device list is asked for on a thread of its own; the window's thread never waits for it.
  void StartListing();
  void ListArrived(const std::vector<std::string>& entries, bool answered);
  void StopListing();
  // The listener goes without the window's thread waiting for its device.
  void ReleaseListener();
  int32_t DeviceOfEntry(int entry) const;
  // What the meter reads: the live page's level while one runs, else the chosen device's.
  std::shared_ptr<TInputLevel> HeardLevel();
  void ShowDeviceProblem(LevelClock::time_point now);

  std::unique_ptr<TDeviceListener> FListener;
  std::shared_ptr<TListingDelivery> FListing;  // until the list arrives

  // The entry that stands for the saved device (while looking, or when it is not listed), or -1.
  int FOwnEntry = -1;
  int32_t FOwnDevice = -1;  // RecordingDevice when the dialog opened
};

// Create the dialog anew, modal, centred on `owner`, released on close.
void ShowSoundCardDialog(QWidget* owner);

}  // namespace hx
