// Dialog tests: a program folder in a temporary directory, default settings, a recording message
// presenter instead of real boxes, and the session thread ended after each test.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "ui/message_presenter.h"

class QWidget;

namespace hxtest {

// Polls `condition` (letting the toolkit handle its events) until it holds or `timeout` has passed.

// Records every message box instead of showing it.
class RecordingPresenter : public hx::TMessagePresenter {
 public:
  void Warning(QWidget* window, const QString& text) override;
  bool Confirm(QWidget* window, const QString& text) override;
  std::vector<QString> warnings;
};

// Runs `action` on the next modal dialog once it is open (from inside its own loop). Returns at once.
void WhenModalOpens(std::function<void(QWidget*)> action);

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string IniPath() const;
  std::string IniText() const;
  // Ends the session thread, if any, and waits for it.
  static void StopSession();

  TempDir app_dir;
  RecordingPresenter* presenter = nullptr;  // owned by the presenter slot
};

}  // namespace hxtest
