// The setup dialog of start-up: asks for the server's address and TCP port, connects the session and
// closes once the server has accepted the station; Cancel (or Escape) ends the program.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hx {

inline constexpr const char* kSetupIntroFailed =
    "Unable to connect to server. Check settings below and click OK:";
// The connection worked but the server's greeting refused the station.
inline constexpr const char* kSetupIntroRefused =
    "The server refused this station. Check settings below and click OK:";

// The warning for a greeting that refused the station, naming the server and port that answered.
QString RefusedStationWarning(const std::string& address, int32_t port);

class TfrmSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSetup(QWidget* parent = nullptr);
  ~TfrmSetup() override;

  QLabel* lblIntro = nullptr;
  QLineEdit* teHalvorixIP = nullptr;
  QLineEdit* teHalvorixPort = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "OK" (default button)
  QPushButton* BitBtn2 = nullptr;  // "Cancel" (Escape)

  void BitBtn1Click();  // OK: store, save, connect, wait up to about 5 s, close once accepted
  void BitBtn2Click();  // Cancel: close and ask the program to end

  // True once Cancel (or Escape) asked the program to end. Start-up reads it after the dialog closed.
  bool TerminateRequested() const { return FTerminateRequested; }
  // True while the OK handler is waiting for the session's answer.
  bool Waiting() const { return FWaiting; }
  // Closes the dialog as its close box does, but only once a running wait has ended (the program is
  // being ended from outside; the operator's own presses during the wait stay ignored).
  void CloseWhenIdle();

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;

 private:
  bool FWaiting = false;
  bool FTerminateRequested = false;
  bool FClosingByBox = false;
  bool FCloseWhenIdle = false;
};

// Shows a new setup dialog modally, centred on `owner` (or the screen), released when it closes.
// `intro` replaces the designed introduction text when not empty. Returns true when the operator
// asked the program to end (Cancel or Escape).
bool ShowSetupDialog(QWidget* owner, const QString& intro = QString());

// Set by the setup dialog's Cancel: start-up then ends without entering normal operation.
bool ApplicationTerminateRequested();
void ClearApplicationTerminateRequested();

}  // namespace hx
