// Dialog tests' fixture (see dialog_fixture.h).
#include "app/support/dialog_fixture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <thread>

#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "support/session_support.h"
#include "ui/setup_dialog.h"

namespace hxtest {

void RecordingPresenter::Warning(QWidget*, const QString& text) { warnings.push_back(text); }

bool RecordingPresenter::Confirm(QWidget*, const QString&) { return true; }

void WhenModalOpens(std::function<void(QWidget*)> action) {
  // Polled from a timer, so the action runs inside the dialog's own modal loop. Owned by the
  // application until it has run, or until it gives up so that it cannot reach into a later test.
  auto* timer = new QTimer(QApplication::instance());
  timer->setInterval(10);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, give_up, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && std::chrono::steady_clock::now() < give_up) return;
    timer->stop();
    timer->deleteLater();
    if (modal != nullptr) action(modal);
  });
  timer->start();
}

void DialogFixture::SetUp() {
  hx::AppDir = app_dir.str();
  hx::SetDefaultSettings();
  hx::ClearApplicationTerminateRequested();
  auto recording = std::make_unique<RecordingPresenter>();
  presenter = recording.get();
  hx::SetMessagePresenter(std::move(recording));
}

void DialogFixture::TearDown() {
  StopSession();
  hx::SetMessagePresenter(nullptr);
  presenter = nullptr;
  hx::ClearApplicationTerminateRequested();
}

std::string DialogFixture::IniPath() const { return hx::SettingsFilePath(); }

std::string DialogFixture::IniText() const { return ReadFileBytes(IniPath()); }

void DialogFixture::StopSession() { StopPagingThread(); }

}  // namespace hxtest
