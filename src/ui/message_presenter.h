// How the station shows its message boxes: a replaceable presenter so that tests can record the
// texts instead of waiting on real modal boxes.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace hx {

class TMessagePresenter {  // how message boxes are shown; tests install a recording one
 public:
  virtual ~TMessagePresenter() = default;
  // Warning box, one OK button, its top-left corner at the top-left corner of `window`.
  virtual void Warning(QWidget* window, const QString& text);
  // Confirmation box, OK and Cancel, its top-left corner at the mouse cursor; true for OK.
  virtual bool Confirm(QWidget* window, const QString& text);
};

TMessagePresenter& MessagePresenter();
// How a request that got no reply is told. Box: the warning, for requests of the operator's commands,
// start-up and the server's pushes. LogOnly: the station's own re-asking after a new acceptance, which
// nobody started or waits on; a server that accepts and drops again and again would otherwise stack
// boxes that hold the window. (The caller's log line is written either way.)
enum class TNoReplyNotice { Box, LogOnly };

// A failure that a box reports is logged before the box is shown: the box waits for the operator, and
// the line must carry the time of the failure, and be written at all on a station nobody watches.

// The warning for a request that got no reply. None once the program is ending: its end is what cut the
// wait short, and a box would hold that end up. (The caller's log line stays.)
void WarnNoResponse(QWidget* window, const QString& text, TNoReplyNotice notice = TNoReplyNotice::Box);
void SetMessagePresenter(std::unique_ptr<TMessagePresenter> presenter);  // nullptr restores the default

}  // namespace hx
