// The About dialog, and the centring on the main window that the station's small dialogs share.
#include "ui/about_dialog.h"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/settings.h"

namespace hx {

void CentreOnOwner(QWidget* dialog, const QWidget* owner) {
  if (dialog == nullptr || owner == nullptr) return;
  // Outer sizes on both sides; each half truncated on its own, as integer division does.
  const QRect outer = owner->frameGeometry();
  QSize size = dialog->frameGeometry().size();
  // A dialog not shown yet has no frame; the window system gives it one like its owner's.
  if (!dialog->isVisible()) size += owner->frameGeometry().size() - owner->geometry().size();
  dialog->move(outer.left() + outer.width() / 2 - size.width() / 2,
               outer.top() + outer.height() / 2 - size.height() / 2);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* title = new QLabel(QStringLiteral("Halvorix Paging Station"), this);
  QFont titleFont = title->font();
  titleFont.setPixelSize(13);
  titleFont.setBold(true);
  title->setFont(titleFont);
  QPalette navy = title->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  title->setPalette(navy);
  title->setAlignment(Qt::AlignHCenter);

  auto* version = new QLabel(QString::fromStdString(VersionText.Get()), this);
  version->setObjectName(QStringLiteral("lblVersion"));
  version->setAlignment(Qt::AlignHCenter);

  BitBtn1 = new QPushButton(QStringLiteral("&Close"), this);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addSpacing(24);
  layout->addWidget(title);
  layout->addWidget(version);
  layout->addStretch(1);
  layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

  // The designed client area, grown only where the desktop's font needs more room.
  setFixedSize(sizeHint().expandedTo(QSize(245, 195)));
  CentreOnOwner(this, parent);
}

TfrmAbout::~TfrmAbout() = default;

void ShowAboutDialog(QWidget* owner) {
  // Owned by `owner` until its close releases it (WA_DeleteOnClose; exec deletes it on return).
  QPointer<TfrmAbout> dialog = new TfrmAbout(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->exec();
}

}  // namespace hx
