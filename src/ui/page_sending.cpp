// The "Audio" tab's page sending and stopping: "Broadcast Audio" asks the server for a page and starts
// a real-time or a file sender, "Stop Audio" ends both, "Browse..." chooses the file; and who owns
// which sender until its thread has ended.
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTimer>
#include <exception>
#include <optional>
#include <utility>

#include "audio/mp3_len.h"
#include "audio/page_file.h"
#include "log/program_log.h"
#include "platform/system_helpers.h"
#include "platform/ip_port.h"
#include "session/protocol.h"
#include "session/request_helpers.h"
#include "session/send_page_reply.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"
#include "ui/page_rules.h"

namespace hx {
namespace {

constexpr int kSenderReaperInterval = 250;  // ms

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

void TfrmMainWin::Button4Click() {
  WriteLog("Broadcasting audio");
  ReleaseFinishedSenders();
  const std::vector<std::string> addresses = GetLocalIPList();

  std::vector<std::string> zones;
  for (int i = 0; i < clZones->count(); ++i) {
    const QListWidgetItem* item = clZones->item(i);
    if (item->checkState() == Qt::Checked) zones.push_back(item->text().toStdString());
  }
  if (zones.empty()) {
    WriteLog("No zones selected to send page to");
    return;
  }
  // Without an address of its own the station cannot tell the server where the page comes from, so
  // nothing is sent; the operator is told, as for the other reasons a page cannot start.
  if (addresses.empty()) {
    WriteLog("Unable to send page: No network address");
    MessagePresenter().Warning(this, Text("Warning: Unable to send page: No network address"));
    return;
  }

  // A port beyond 16 bits would be cut to another port's number (65536 to port 0, nowhere): the server
  // is not asked for a page that could only go astray.
  if (const int32_t port = ServerUDPPort.load(); !IsIpPort(port)) {
    const std::string why = "UDP port " + std::to_string(port) + " is outside 1-65535";
    WriteLog("Unable to send page: " + why);
    MessagePresenter().Warning(this, Text("Warning: Unable to send page: ") + QString::fromStdString(why));
    return;
  }

  // The audio senders speak IPv4 only. A server reached over IPv6 by its address would grant a page
  // that could never reach it, holding its zones for nothing: it is not asked. (A name is not looked up
  // here: that wait would hold the window; a name the senders cannot reach is reported by them.)
  if (const std::string host = ServerAddress.Get(); IsIpv6Literal(host)) {
    const std::string why = "the server's address " + host + " is IPv6, and pages go over IPv4 only";
    WriteLog("Unable to send page: " + why);
    MessagePresenter().Warning(this, Text("Warning: Unable to send page: ") + QString::fromStdString(why));
    return;
  }

  std::string reply;
  SendRequest("PAGING", "SENDPAGE", SendPageRequest(zones, addresses.front()), reply);
  if (reply.empty()) {
    WriteLog("Unable to send page: No response");
    WarnNoResponse(this, Text("Warning: Unable to send page: No Response"));
    return;
  }
  const TSendPageDecision page = DecideSendPage(reply);
  if (page.busy()) {
    // The presenter shows the CR as a line break.
    MessagePresenter().Warning(
        this, Text("Warning: Another page is currently being sent.\rPlease wait and retry in a few seconds."));
    return;
  }
  if (!page.go_ahead()) {
    WriteLog("Unable to send page: Invalid response");
    MessagePresenter().Warning(this, Text("Warning: Unable to send page: Invalid Response"));
    return;
  }

  if (rbZoneRealTime->isChecked()) {
    WriteLog("Sending realtime audio");
    Button4->setEnabled(false);
    // The host text is passed on as the settings hold it (UTF-8 is this system's code page); the
    // sender keeps at most its first 250 characters.
    liveplayerlist.playercnt = 1;
    liveplayerlist.plist = {ServerAddress.Get().substr(0, kMaxPlayerHostLength)};
    // Only a sender still there is ended, at once (also one still sending the last words of a stop):
    // nothing of it goes out after this; one that ended has already released itself.
    if (const std::shared_ptr<TLiveIntercomThread> previous = li.lock()) previous->Terminate();
    try {
      TLiveIntercomThread::Options options = LivePageOptions;
      options.level = std::make_shared<TInputLevel>();
      const std::shared_ptr<TLiveIntercomThread> sender =
          TLiveIntercomThread::CreateIt(liveplayerlist, page.audioformat, page.usertp, options);
      li = sender;
      FollowLiveLevel(sender, options.level);
      // The window hears of the sender only through its timer: the note says whether it ended by itself.
      FLiveEndNote = sender->EndNote();
      StartSenderReaper();
    } catch (const std::exception& failure) {
      // No sender runs, so the button that starts one must work again.
      Button4->setEnabled(true);
      WriteLog(std::string("Unable to start realtime audio: ") + failure.what());
      MessagePresenter().Warning(this, Text("Warning: Unable to send page: ") + QString::fromStdString(failure.what()));
    }
    return;
  }

  const std::string file = teZoneFile->text().toStdString();
  WriteLog("Sending audio file: " + file);
  if (!PageFileExists(file)) {
    WriteLog("File does not exist");
    MessagePresenter().Warning(this, Text("File does not exist"));
    return;
  }
  // The file sender sends MPEG audio frames only; any other file would take the zones and stay silent.
  if (!FileHoldsMpegAudio(file)) {
    WriteLog("File is not MPEG audio: " + file);
    MessagePresenter().Warning(this, Text("File is not MPEG audio"));
    return;
  }
  // The replaced sender is asked to end and kept until its thread has ended: joining it here could
  // hold the window for a frame's time.
  if (FStreamThread) {
    FStreamThread->Terminate();
    FRetiredStreams.push_back(std::move(FStreamThread));
  }
  // A stopped real-time page may still be sending the last words said before "Stop Audio": the new
  // page ends it at once, so the zones never hear two pages. One that runs on (not stopped) is left
  // alone: a real-time and a file page may run side by side.
  if (const std::shared_ptr<TLiveIntercomThread> live = li.lock(); live && live->stopped()) live->Terminate();
  try {
    FStreamThread = std::make_unique<TStreamThread>(ServerAddress.Get(), ServerUDPPort.load(), file,
                                                    page.audioformat, page.usertp);
  } catch (const std::exception& failure) {
    WriteLog(std::string("Unable to start audio file: ") + failure.what());
    MessagePresenter().Warning(this, Text("Warning: Unable to send page: ") + QString::fromStdString(failure.what()));
  }
  StartSenderReaper();
}

void TfrmMainWin::Button5Click() {
  WriteLog("Stopping audio");
  Button4->setEnabled(true);
  // A page the operator stops needs no word about how it ended.
  FLiveEndNote.reset();
  // Each request is independent, and none of them can fail: the flags are atomics. The real-time
  // page is only stopped, not terminated: what the operator said before the press still goes out
  // (within about a second); a next page or the program's end terminates it at once.
  if (const std::shared_ptr<TLiveIntercomThread> sender = li.lock()) sender->set_stopped(true);
  if (FStreamThread) FStreamThread->Terminate();
}

void TfrmMainWin::Button3Click() {
  OpenDialogFilter = BrowseFilter(ServerAudioFormat.load(), OpenDialogFilter);
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("mp3"));
  dialog.setNameFilters(QString::fromStdString(FileDialogNameFilters(OpenDialogFilter)).split(QStringLiteral(";;")));
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) teZoneFile->setText(QFileInfo(chosen.first()).absoluteFilePath());
}

void TfrmMainWin::StartSenderReaper() {
  if (FSenderReaper == nullptr) {
    FSenderReaper = new QTimer(this);
    FSenderReaper->setInterval(kSenderReaperInterval);
    connect(FSenderReaper, &QTimer::timeout, this, &TfrmMainWin::ReleaseFinishedSenders);
    connect(FSenderReaper, &QTimer::timeout, this, &TfrmMainWin::ReportLivePageEnd);
    connect(FSenderReaper, &QTimer::timeout, this, &TfrmMainWin::ReportFilePageEnd);
  }
  if (!FSenderReaper->isActive()) FSenderReaper->start();
}

void TfrmMainWin::ReleaseFinishedSenders() {
  // The note outlives the sender, so the operator hears of a page that failed even when the next
  // page's start releases it.
  if (FStreamThread && FStreamThread->Finished()) FFileEndNote = FStreamThread->EndNote();
  TStreamThread::ReleaseIfFinished(FStreamThread);
  std::erase_if(FRetiredStreams, [](std::unique_ptr<TStreamThread>& sender) {
    return TStreamThread::ReleaseIfFinished(sender);
  });
  if (FSenderReaper != nullptr && !FStreamThread && FRetiredStreams.empty() && !FLiveEndNote &&
      !FFileEndNote) {
    FSenderReaper->stop();
  }
}

void TfrmMainWin::ReportLivePageEnd() {
  // Told only once the sender has gone, so the button never starts a page beside a dying one.
  if (!FLiveEndNote || !li.expired()) return;
  const std::shared_ptr<const TPageEndNote> note = std::exchange(FLiveEndNote, nullptr);
  const std::optional<std::string> reason = note->Reason();
  if (!reason) return;
  Button4->setEnabled(true);
  // The warning names the log line's text, so the operator and the log tell the same story.
  MessagePresenter().Warning(this, Text("Warning: Realtime audio ended: ") + QString::fromStdString(*reason));
}

void TfrmMainWin::ReportFilePageEnd() {
  if (!FFileEndNote) return;
  const std::shared_ptr<const TPageEndNote> note = std::exchange(FFileEndNote, nullptr);
  const std::optional<std::string> reason = note->Reason();
  if (!reason) return;  // the whole file went out
  MessagePresenter().Warning(this, Text("Warning: Audio file ended: ") + QString::fromStdString(*reason));
}

bool TfrmMainWin::StopAllPages(std::chrono::milliseconds wait_each) {
  // Every sender is asked first, so they wind down side by side; then each is waited for.
  const std::shared_ptr<TLiveIntercomThread> live = li.lock();
  if (live) {
    // Terminated first: a stop alone would still send the ring's last packets.
    live->Terminate();
    live->set_stopped(true);
  }
  if (FStreamThread) FStreamThread->Terminate();
  for (auto& retired : FRetiredStreams) retired->Terminate();

  // The copy held here keeps the real-time sender's object alive while its body ends; the body's
  // own reference goes as it returns, and this one last. A sender that overran the wait releases
  // itself later on its own.
  bool ended = !live || live->WaitFor(wait_each);
  li.reset();
  // No wait here is without a limit: a file sender that overran its wait is let go, like a real-time
  // one, and frees itself when its body ends.
  if (!TStreamThread::Release(FStreamThread, wait_each)) ended = false;
  for (auto& retired : FRetiredStreams) {
    if (!TStreamThread::Release(retired, wait_each)) ended = false;
  }
  FRetiredStreams.clear();
  if (FSenderReaper != nullptr) FSenderReaper->stop();
  return ended;
}

}  // namespace hx
