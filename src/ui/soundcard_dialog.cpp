// The sound recording options dialog: the device list (entry 0 the default device, entry i device
// i - 1, and a saved device that is missing after them), asked for off the window's thread, its
// selection, and OK storing RecordingDevice and RtpOption.
#include "ui/soundcard_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "audio/page_senders.h"
#include "audio/recording_devices.h"
#include "platform/portaudio_capture.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/dialog_support.h"
#include "ui/level_meter.h"
#include "ui/message_presenter.h"

namespace hx {
namespace {

TRecordingDeviceLister& InstalledLister() {
  static TRecordingDeviceLister lister;
  return lister;
}

CaptureFactory& InstalledTestCapture() {
  static CaptureFactory capture;
  return capture;
}

// A device that reports no name still gets a readable entry, so the entry numbers stay visible.
std::string EntryText(const std::string& name, int device) {
  if (!name.empty()) return name;
  if (device < 0) return "Default recording device";
  return "Recording device " + std::to_string(device);
}

}  // namespace

std::vector<std::string> SystemRecordingDeviceEntries() {
  std::vector<std::string> entries;
  try {
    const TRecordingDevices devices = RecordingDevicesWithin(kRecordingDeviceListWait);
    entries.push_back(EntryText(devices.default_name, -1));
    for (std::size_t i = 0; i < devices.names.size(); ++i)
      entries.push_back(EntryText(devices.names[i], static_cast<int>(i)));
  } catch (const CaptureError& error) {
    if (std::string_view(error.what()) == kDeviceNoAnswer) throw;
    entries.assign(1, EntryText("", -1));  // no audio system at all: as with no recording device
  } catch (const std::exception&) {
    entries.assign(1, EntryText("", -1));
  }
  return entries;
}

// The way from the listing thread to the dialog: cleared when the dialog closes, so a listing that
// arrives late calls nothing.
struct TfrmSoundCard::TListingDelivery {
  std::mutex mutex;
  TfrmSoundCard* dialog = nullptr;  // guarded by mutex
};

void SetRecordingDeviceLister(TRecordingDeviceLister lister) { InstalledLister() = std::move(lister); }

void SetDeviceTestCapture(CaptureFactory capture) { InstalledTestCapture() = std::move(capture); }

TfrmSoundCard::TfrmSoundCard(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSoundCard"));
  setWindowTitle(QStringLiteral("Sound Recording Options"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* group = new QGroupBox(this);
  auto* label = new QLabel(QStringLiteral("Select sound card to use for recording:"), group);
  cbSoundCard = new QComboBox(group);  // a QComboBox that is not editable picks only
  cbSoundCard->setFixedWidth(257);
  // A combo box says its current entry as its name; the label comes to screen readers as its label.
  NameByLabel(label, cbSoundCard);
  chkUseRTP = new QCheckBox(QStringLiteral("Use RTP Headers for Audio Timing (Requires 4.1 Client)"), group);
  chkUseRTP->setVisible(false);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(label);
  groupLayout->addWidget(cbSoundCard);
  groupLayout->addWidget(chkUseRTP);
  // The operator tries the device here before paging; nothing is sent anywhere.
  LevelPanel = new TLevelPanel(group);
  // The dialog has a fixed size: room for the line under the meter is kept while it is hidden.
  QSizePolicy keep = LevelPanel->Note->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  LevelPanel->Note->setSizePolicy(keep);
  LevelPanel->Note->setMinimumHeight(LevelPanel->Note->fontMetrics().lineSpacing() * 3);
  groupLayout->addWidget(LevelPanel);

  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmSoundCard::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(CentredButtonRow(BitBtn1, BitBtn2));

  setFixedSize(sizeHint().expandedTo(QSize(349, 115)));
  FormCreate();

  LevelPanel->Source = [this] { return HeardLevel(); };
  LevelPanel->OnReading = [this](LevelClock::time_point now) { ShowDeviceProblem(now); };
  // The device, not this list entry, is what is heard: the meter starts again from the bottom.
  connect(cbSoundCard, &QComboBox::currentIndexChanged, this, [this] {
    ReleaseListener();
    LevelPanel->Restart();
    LevelPanel->SetNote(QString());
  });
  LevelPanel->Start(/*watch_silence=*/false);
}

TfrmSoundCard::~TfrmSoundCard() {
  StopListing();
  ReleaseListener();
}

void TfrmSoundCard::done(int result) {
  LevelPanel->Source = nullptr;
  LevelPanel->Rest();
  StopListing();
  ReleaseListener();
  QDialog::done(result);
}

void TfrmSoundCard::ReleaseListener() { LetGoOf(std::move(FListener)); }

int32_t TfrmSoundCard::DeviceOfEntry(int entry) const { return entry == FOwnEntry ? FOwnDevice : entry - 1; }

std::shared_ptr<TInputLevel> TfrmSoundCard::HeardLevel() {
  if (std::shared_ptr<TInputLevel> page = LivePageLevel()) {
    // The page has the device open already; a second opening could fail or take it from the page.
    ReleaseListener();
    return page;
  }
  if (!FListener) {  // a choice of another entry has ended the last listener
    // Listened to as the next page would send it: mu-law or the MP3 encoder's input.
    FListener = std::make_unique<TDeviceListener>(DeviceOfEntry(cbSoundCard->currentIndex()),
                                                  ServerAudioFormat.load(), InstalledTestCapture());
  }
  return FListener->Level();
}

void TfrmSoundCard::ShowDeviceProblem(LevelClock::time_point now) {
  const std::optional<std::string> problem = FListener ? FListener->Problem(now) : std::nullopt;
  LevelPanel->SetNote(problem ? QString::fromStdString(*problem) : QString());
}

void TfrmSoundCard::FormCreate() {
  CentreOnOwner(this, parentWidget());
  // Until the list arrives its one entry stands for the saved device: OK keeps it, the meter hears it.
  FOwnDevice = RecordingDevice.load();
  FOwnEntry = 0;
  cbSoundCard->clear();
  cbSoundCard->addItem(QString::fromUtf8(kLookingForDevicesText));
  cbSoundCard->setEnabled(false);
  chkUseRTP->setChecked(RtpOption.load());
  StartListing();
}

void TfrmSoundCard::StartListing() {
  auto delivery = std::make_shared<TListingDelivery>();
  delivery->dialog = this;
  FListing = delivery;
  try {
    // Counted from here, so a program that ends while the sound system holds the listing knows of it.
    auto running = std::make_unique<TPageSenderMark>(TAudioWork::DeviceTest);
    std::thread([delivery, running = std::move(running), lister = InstalledLister()] {
      std::vector<std::string> entries;
      bool answered = true;
      try {
        entries = lister ? lister() : SystemRecordingDeviceEntries();
      } catch (const std::exception&) {
        answered = false;  // the sound system did not answer within the list's wait
      }
      const std::lock_guard<std::mutex> lock(delivery->mutex);
      TfrmSoundCard* dialog = delivery->dialog;
      if (dialog == nullptr) return;
      QMetaObject::invokeMethod(
          dialog, [dialog, entries = std::move(entries), answered] { dialog->ListArrived(entries, answered); },
          Qt::QueuedConnection);
    }).detach();
  } catch (const std::exception&) {
    ListArrived({}, false);  // no thread to ask with: as a sound system that does not answer
  }
}

void TfrmSoundCard::StopListing() {
  if (!FListing) return;
  {
    const std::lock_guard<std::mutex> lock(FListing->mutex);
    FListing->dialog = nullptr;
  }
  FListing.reset();
}

void TfrmSoundCard::ListArrived(const std::vector<std::string>& listed, bool answered) {
  StopListing();
  std::vector<std::string> entries = listed;
  if (entries.empty()) entries.push_back(EntryText("", -1));  // the default entry is always there
  // Refilling is not the operator's choice: the listener of the saved device goes on if it stays chosen.
  const QSignalBlocker quiet(cbSoundCard);
  cbSoundCard->clear();
  cbSoundCard->setEnabled(true);
  for (const std::string& entry : entries) cbSoundCard->addItem(QString::fromStdString(entry));

  const int devices = static_cast<int>(entries.size()) - 1;
  const int32_t device = FOwnDevice;
  FOwnEntry = -1;
  if (device < devices) {
    // A negative number other than -1 is the default device to the capture as well.
    cbSoundCard->setCurrentIndex(device < 0 ? 0 : device + 1);
  } else {
    // A saved device that is not there now (a USB microphone unplugged) is what pages ask for, and they
    // fail; they do not fall back to another microphone, which could put an unintended room on the air.
    // So the list shows the truth in an entry of its own, selected: OK on it keeps the number (the device
    // counts again once it is back), and the operator's choice of another entry replaces it. A sound
    // system that did not answer listed nothing: the device may well be there.
    FOwnEntry = cbSoundCard->count();
    cbSoundCard->addItem(answered ? QStringLiteral("Recording device %1 (not found)").arg(device)
                                  : QStringLiteral("Recording device %1 (not answering)").arg(device));
    cbSoundCard->setCurrentIndex(FOwnEntry);
  }
  if (FListener && FListener->Device() != DeviceOfEntry(cbSoundCard->currentIndex())) {
    ReleaseListener();
    LevelPanel->Restart();
    LevelPanel->SetNote(QString());
  }
}

void TfrmSoundCard::BitBtn1Click() {
  const int entry = cbSoundCard->currentIndex();
  RecordingDevice = DeviceOfEntry(entry);
  RtpOption = chkUseRTP->isChecked();
  try {
    WriteIniSettings();
  } catch (const std::exception& failure) {
    // The choice holds for this run; the operator learns that it was not saved.
    MessagePresenter().Warning(this, QString::fromStdString(failure.what()));
  }
  accept();
}

void ShowSoundCardDialog(QWidget* owner) {
  ExecAndRelease(new TfrmSoundCard(owner));
}

}  // namespace hx
