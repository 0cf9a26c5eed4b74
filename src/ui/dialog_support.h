// What the station's small dialogs share: centring on the main window, the OK/Cancel row, and the
// "created anew, modal, released on close" way of showing them.
#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace hx {

// Moves `dialog` so that its centre lies on the centre of `owner` (outer frames; each half truncated).
void CentreOnOwner(QWidget* dialog, const QWidget* owner);
// The two buttons side by side, centred.
QHBoxLayout* CentredButtonRow(QPushButton* ok, QPushButton* cancel);
// Shows a dialog just created with new modally; it is released when it closes (exec returns).
void ExecAndRelease(QDialog* dialog);

}  // namespace hx
