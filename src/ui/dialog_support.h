// What the station's small dialogs share: centring on the main window, the OK/Cancel row, the
// "created anew, modal, released on close" way of showing them, and labels that name their controls.
#pragma once

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace hx {

// Moves `dialog` so that its centre lies on the centre of `owner` (outer frames; each half truncated).
void CentreOnOwner(QWidget* dialog, const QWidget* owner);
// The two buttons side by side, centred.
QHBoxLayout* CentredButtonRow(QPushButton* ok, QPushButton* cancel);
// Shows a dialog just created with new modally; it is released when it closes (exec returns).
void ExecAndRelease(QDialog* dialog);
// Makes `label` the name of `control` for assistive tools, so a screen reader says what the control is for.
void NameByLabel(QLabel* label, QWidget* control);

}  // namespace hx
