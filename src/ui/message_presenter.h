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
// The warning for a request that got no reply. None once the program is ending: its end is what cut the
// wait short, and a box would hold that end up. (The caller's log line stays.)
void WarnNoResponse(QWidget* window, const QString& text);
void SetMessagePresenter(std::unique_ptr<TMessagePresenter> presenter);  // nullptr restores the default

}  // namespace hx
