// The help window (see help_window.h).
#include "ui/help_window.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace hx {

QDialog* ShowHelpWindow(QWidget* owner, const QString& path) {
  static QPointer<QDialog> shown;
  if (shown == nullptr) {
    shown = new QDialog(owner);  // released when closed, or with its owner
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setWindowTitle(QStringLiteral("Halvorix Paging Station Help"));
    auto* text = new QTextBrowser(shown);
    text->setObjectName(QStringLiteral("HelpText"));
    text->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(shown);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    shown->resize(640, 560);
  }
  // Read again each time, so a help file replaced meanwhile shows as it is now.
  auto* text = shown->findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  text->clearHistory();
  const QUrl url = QUrl::fromLocalFile(path);
  if (text->source() == url) {
    text->reload();
  } else {
    text->setSource(url);
  }
  shown->show();
  shown->raise();
  shown->activateWindow();
  return shown;
}

}  // namespace hx
