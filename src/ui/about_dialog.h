// The About dialog: the product name and its version text.
#pragma once

#include <QDialog>

class QPushButton;

namespace hx {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent = nullptr);
  ~TfrmAbout() override;

  QPushButton* BitBtn1 = nullptr;  // "&Close"
};

// Create the dialog anew, modal, centred on `owner`, released on close.
void ShowAboutDialog(QWidget* owner);

}  // namespace hx
