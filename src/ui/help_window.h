// The program's help window: the help file (the manual page as HTML) shown by the program itself, so
// no browser or help viewer is needed.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace hx {

// Shows the help file at `path`. One help window at a time, kept open beside the main window (not
// modal: the operator may page while reading); asking again brings it to the front. Returns it.
QDialog* ShowHelpWindow(QWidget* owner, const QString& path);

}  // namespace hx
