// The default message presenter: real modal message boxes, placed where the operator expects them.
#include "ui/message_presenter.h"

#include <QCursor>
#include <QMessageBox>
#include <QWidget>

#include "session/program_end.h"

namespace hx {
namespace {

std::unique_ptr<TMessagePresenter>& InstalledPresenter() {
  static std::unique_ptr<TMessagePresenter> presenter;
  return presenter;
}

// The texts break their lines with a lone CR, which a Qt label does not break at.
QString ForDisplay(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace

void TMessagePresenter::Warning(QWidget* window, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), ForDisplay(text), QMessageBox::Ok, window);
  // An explicit move marks the box as placed, so showing it does not centre it again.
  if (window != nullptr) box.move(window->frameGeometry().topLeft());
  box.exec();
}

bool TMessagePresenter::Confirm(QWidget* window, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), ForDisplay(text), QMessageBox::Ok | QMessageBox::Cancel,
                  window);
  box.move(QCursor::pos());
  return box.exec() == QMessageBox::Ok;
}

TMessagePresenter& MessagePresenter() {
  static TMessagePresenter standard;
  auto& installed = InstalledPresenter();
  return installed ? *installed : standard;
}

void WarnNoResponse(QWidget* window, const QString& text, TNoReplyNotice notice) {
  if (notice == TNoReplyNotice::Box && !ProgramEnding()) MessagePresenter().Warning(window, text);
}

void SetMessagePresenter(std::unique_ptr<TMessagePresenter> presenter) {
  InstalledPresenter() = std::move(presenter);
}

}  // namespace hx
