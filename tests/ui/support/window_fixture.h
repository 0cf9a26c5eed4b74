// The main window against an in-process stand-in server: a program folder in a temporary directory,
// a session thread, a recording message presenter, and the process's log for checking log lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "paging_server.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"

namespace hxtest {


// Records every message box instead of showing it; confirmations answer `confirm_answer`.
class RecordingPresenter : public hx::TMessagePresenter {
 public:
  struct Shown {
    bool warning;
    QString text;
  };
  void Warning(QWidget* window, const QString& text) override;
  bool Confirm(QWidget* window, const QString& text) override;

  std::vector<Shown> shown;
  bool confirm_answer = true;
};

// How many times `text` stands in the process's log so far. The log is started once per process, in
// a folder of its own.
int LogCount(const std::string& text);
// Waits until the log holds `text` at least `n` times.
bool LogReaches(const std::string& text, int n);

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the stand-in server with these zones and points the settings at it.
  void StartServer(std::vector<Zone> zones = {});
  // Starts the session thread and waits until the server has accepted the station.
  void StartSession();
  void StopSession();
  // Creates the window (FormCreate runs); the settings must be as wanted first.
  hx::TfrmMainWin& MakeWindow();

  std::string IniPath() const;
  std::string IniValue(const std::string& section, const std::string& key) const;
  std::vector<QString> Warnings() const;
  // Requests of this command the server has seen.
  std::size_t RequestCount(const std::string& command) const;

  TempDir app_dir;
  std::unique_ptr<PagingServer> server;
  RecordingPresenter* presenter = nullptr;  // owned by the presenter slot
  std::unique_ptr<hx::TfrmMainWin> window;
};

// The bytes the stand-in server would send as its reply to `command` (with `caption` as an icon
// request's) in the state `config` gives: the frame and the icon payload behind it.
std::string ServerReplyBytes(const ServerConfig& config, const std::string& object, const std::string& command,
                             const std::string& caption = {});

// Answers the next request of `command` that the server records after this object is made with
// `bytes` (framed, and the icon payload behind an icon reply), `delay` after the request came: with the
// server's own replies off, a reply the station may no longer wait for.
class LateReply {
 public:
  LateReply(PagingServer& server, std::string command, std::string bytes, std::chrono::milliseconds delay);
  ~LateReply();
  LateReply(const LateReply&) = delete;
  LateReply& operator=(const LateReply&) = delete;
  bool Sent() const { return sent_.load(); }

 private:
  std::atomic<bool> stop_{false}, sent_{false};
  std::thread thread_;
};

// Clicks the check box of entry `row` of a check list, as the operator does.
void ClickCheckBox(QWidget* list, int row);

}  // namespace hxtest
