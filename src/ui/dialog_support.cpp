// What the station's small dialogs share.
#include "ui/dialog_support.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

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

QHBoxLayout* CentredButtonRow(QPushButton* ok, QPushButton* cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  return buttons;
}

void ExecAndRelease(QDialog* dialog) {
  // Owned by its parent until its close releases it (WA_DeleteOnClose; exec deletes it on return).
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->exec();
}

void NameByLabel(QLabel* label, QWidget* control) {
  // The buddy is what screen readers read as the control's label (a labelled-by relation; an edit also
  // takes its name from it). A list's accessibility takes no buddy at all, so it gets the text as its name.
  label->setBuddy(control);
  if (qobject_cast<QAbstractItemView*>(control) != nullptr) control->setAccessibleName(label->text());
}

}  // namespace hx
