// The About dialog: the product name and its version text.
#include "ui/about_dialog.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/settings.h"
#include "ui/dialog_support.h"

namespace hx {

// Built whole in the constructor: the size is fixed and the position set before it returns, so a
// caller only has to show it.
TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  // A fixed-size frame with only a title and a close button; there is no minimise or maximise
  // button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* title = new QLabel(QStringLiteral("Halvorix Paging Station"), this);
  QFont titleFont = title->font();
  titleFont.setPixelSize(13);
  titleFont.setBold(true);
  title->setFont(titleFont);
  // Only the title's palette is changed, so the navy text does not spread to the version label or
  // the button.
  QPalette navy = title->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  title->setPalette(navy);
  title->setAlignment(Qt::AlignHCenter);

  auto* version = new QLabel(QString::fromStdString(VersionText.Get()), this);
  version->setObjectName(QStringLiteral("lblVersion"));
  version->setAlignment(Qt::AlignHCenter);

  // It is the default button, so Enter closes the dialog as well as a click.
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
  // Called after the size is fixed, so the centring uses the final size. With no parent the dialog
  // stays where the window system puts it.
  CentreOnOwner(this, parent);
}

TfrmAbout::~TfrmAbout() = default;

// Each call makes a new dialog. The call blocks until the dialog closes, and the dialog is deleted
// then.
void ShowAboutDialog(QWidget* owner) {
  ExecAndRelease(new TfrmAbout(owner));
}

}  // namespace hx
