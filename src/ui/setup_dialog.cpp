// The setup dialog: OK stores and saves the server's address and port, connects the session and
// waits (keeping every window responsive) until the server accepts the station or refuses the attempt.
#include "ui/setup_dialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>

#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/dialog_support.h"
#include "ui/message_presenter.h"
#include "ui/strict_integer.h"

namespace hx {
namespace {

constexpr int kWaitRounds = 100;
constexpr int kWaitRoundMs = 50;

std::atomic<bool> TerminateRequestedFlag{false};

const char* const kDesignedIntro =
    "Welcome to the Halvorix Paging Station client.  Please enter the Halvorix settings below:";
// The port named is the one the attempt used, so the operator checks the right firewall rule.
QString ConnectFailedWarning(int32_t port) {
  return QStringLiteral(
             "Unable to connect to Halvorix paging service.\rMake sure that the service is running and any "
             "firewalls are open for TCP communication on port %1")
      .arg(port);
}

// One round of the wait: the dialog and every other window keep handling their events meanwhile.
void PauseResponsive(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

bool ApplicationTerminateRequested() { return TerminateRequestedFlag.load(); }
void ClearApplicationTerminateRequested() { TerminateRequestedFlag = false; }

TfrmSetup::TfrmSetup(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSetup"));
  setWindowTitle(QStringLiteral("Paging Station Setup"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  lblIntro = new QLabel(QString::fromUtf8(kDesignedIntro), this);
  lblIntro->setWordWrap(true);
  lblIntro->setMargin(4);
  QFont introFont = lblIntro->font();
  introFont.setPixelSize(13);
  lblIntro->setFont(introFont);
  lblIntro->setMinimumHeight(49);

  teHalvorixIP = new QLineEdit(this);
  teHalvorixPort = new QLineEdit(this);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setDefault(true);
  BitBtn1->setAutoDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setAutoDefault(false);
  connect(BitBtn1, &QPushButton::clicked, this, &TfrmSetup::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TfrmSetup::BitBtn2Click);

  auto* ipLabel = new QLabel(QStringLiteral("Halvorix Server IP/Host Name: "), this);
  auto* portLabel = new QLabel(QStringLiteral("Halvorix Paging Server Port (default 17345):"), this);
  NameByLabel(ipLabel, teHalvorixIP);
  NameByLabel(portLabel, teHalvorixPort);
  auto* middle = new QVBoxLayout;
  middle->addWidget(ipLabel);
  middle->addWidget(teHalvorixIP);
  middle->addWidget(portLabel);
  middle->addWidget(teHalvorixPort);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblIntro);
  layout->addLayout(middle);
  layout->addStretch(1);
  layout->addLayout(CentredButtonRow(BitBtn1, BitBtn2));

  setFixedSize(sizeHint().expandedTo(QSize(338, 197)));
  CentreOnOwner(this, parent);

  // FormCreate
  teHalvorixIP->setText(QString::fromStdString(ServerAddress.Get()));
  teHalvorixPort->setText(QString::number(ServerPort.load()));
}

TfrmSetup::~TfrmSetup() = default;

void TfrmSetup::BitBtn1Click() {
  // The wait below handles events, so a second press would otherwise run inside this one.
  if (FWaiting) return;
  if (const std::optional<int32_t> port = StrToIntStrict(teHalvorixPort->text().toStdString())) {
    ServerPort = *port;
  } else {
    MessagePresenter().Warning(this, QStringLiteral("Invalid port number"));
  }
  ServerAddress.Set(teHalvorixIP->text().toStdString());
  try {
    WriteIniSettings();
  } catch (const std::exception& failure) {
    // Not saved, but the values hold for this run: the connection is still attempted.
    MessagePresenter().Warning(this, QString::fromStdString(failure.what()));
  }

  // A running session has been retrying the old values, and each of its failures set the flag: cleared
  // before the reconnect is asked for, so that the wait below answers for the values just entered.
  bool request_taken = true;
  if (!PagingThread) {
    PagingThread = TPagingTCPClientThread::CreateIt();
  } else {
    PagingThread->lconnectfailed = false;
    PagingThread->RequestReconnect();
    request_taken = false;
  }
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;

  QPointer<TfrmSetup> self(this);
  FWaiting = true;
  for (int round = 0; round < kWaitRounds; ++round) {
    if (session->lconnected.load()) break;
    if (!request_taken) {
      // Until the session has taken the request, a failure can only come from an attempt with the old
      // values. Once it has, a failure already set may still be that attempt's, so it is cleared once
      // more: the session sets the flag again at its next failed try (it retries about twice a second).
      request_taken = !session->lreconnect.load(std::memory_order_acquire);
      session->lconnectfailed = false;
    } else if (session->lconnectfailed.load()) {
      break;
    }
    PauseResponsive(kWaitRoundMs);
    if (self.isNull()) return;  // released while waiting (its owner went away)
  }
  FWaiting = false;
  if (FCloseWhenIdle) {
    close();
    return;
  }

  if (request_taken && session->lconnectfailed.load()) {
    MessagePresenter().Warning(this, ConnectFailedWarning(ServerPort.load()));
    session->lconnectfailed = false;
  }
  if (session->lconnected.load()) accept();
}

void TfrmSetup::BitBtn2Click() {
  if (FWaiting) return;
  FTerminateRequested = true;
  TerminateRequestedFlag = true;
  QDialog::reject();
}

void TfrmSetup::reject() {
  // Escape acts as Cancel; the close box comes here too (through closeEvent) but only closes.
  if (FClosingByBox) {
    QDialog::reject();
    return;
  }
  BitBtn2Click();
}

void TfrmSetup::CloseWhenIdle() {
  if (FWaiting) {
    FCloseWhenIdle = true;
    return;
  }
  close();
}

void TfrmSetup::closeEvent(QCloseEvent* event) {
  if (FWaiting) {
    event->ignore();
    return;
  }
  FClosingByBox = true;
  QDialog::closeEvent(event);
  FClosingByBox = false;
}

bool ShowSetupDialog(QWidget* owner, const QString& intro) {
  auto* dialog = new TfrmSetup(owner);
  if (!intro.isEmpty()) dialog->lblIntro->setText(intro);
  ExecAndRelease(dialog);
  return ApplicationTerminateRequested();
}

}  // namespace hx
