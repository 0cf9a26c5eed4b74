// The notification bar against the stand-in server: a program folder one level below the test's own
// (so a name that climbs out of it lands where the test can look), bitmaps made on the spot, clicks
// on items, and a scripted server side for replies that must not come.
#pragma once

#include <QColor>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session/session_state.h"
#include "ui/notification_bar.h"
#include "ui/support/window_fixture.h"

class QListWidget;

namespace hxtest {

// A complete BMP file of a square in one colour, as Qt writes it.
std::string BmpBytes(const QColor& colour, int size = 32);
// A whole BMP file of an 8-bit run-length picture declaring `width` x `height` pixels: 1,080 bytes
// whatever it declares (a palette and an end-of-picture mark).
std::string RleBmpBytes(int width, int height);

// Records like its base; can also run a step while a confirmation is open (as the operator's thread
// does while a real box waits) and show real, modal warning boxes.
class NotificationPresenter : public RecordingPresenter {
 public:
  void Warning(QWidget* window, const QString& text) override;
  bool Confirm(QWidget* window, const QString& text) override;

  std::function<void()> while_confirming;
  bool real_warnings = false;
};

class NotificationFixture : public WindowFixture {
 protected:
  void SetUp() override;

  NotificationPresenter* notification_presenter = nullptr;  // the same object as `presenter`

  std::filesystem::path ProgramFolder() const { return app_dir.path() / "prog"; }
  // Server with these notifications, the session accepted, notifications enabled.
  void StartWith(std::vector<Notification> notifications);
  // Made and shown: showing fetches the list and the icons.
  hx::TfrmMainWin& ShownWindow();

  static std::vector<std::string> Captions(const hx::TNotificationBar& bar);
  static std::vector<bool> Selected(const hx::TNotificationBar& bar);
  static std::vector<bool> Pictures(const hx::TNotificationBar& bar);
  static void ClickItem(hx::TNotificationBar& bar, int row);
  // Confirmation texts shown so far.
  std::vector<QString> Confirmations() const;
  // Every line logged before this call is in the log file once it returns.
  static void FlushLog();
  // Waits until the session has posted `last` (and so every event before it), and leaves them all
  // posted for the next tick.
  static bool AwaitServerEvent(const hx::TServerEvent& last);
};

// A small tmpfs mounted on a folder for as long as the object lives (the tests run as root). When no
// tmpfs can be mounted here, Mounted() is false and Why() tells the reason.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // Fills the disk with a file of its own until about `bytes` are left free (all of it for 0).
  void LeaveFree(std::uint64_t bytes);
  std::uint64_t Available() const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_;
};

// Answers the list request and the icon requests itself (the server's own replies off), leaving the
// icon requests numbered in `unanswered` (0-based) without any reply.
class ScriptedIconReplies {
 public:
  ScriptedIconReplies(PagingServer& server, std::vector<Notification> notifications, std::set<int> unanswered);
  ~ScriptedIconReplies();

 private:
  void Run(std::size_t seen);

  PagingServer& server_;
  std::vector<Notification> notifications_;
  std::set<int> unanswered_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hxtest
