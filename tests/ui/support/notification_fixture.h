// The notification bar against the stand-in server: a program folder one level below the test's own
// (so a name that climbs out of it lands where the test can look), bitmaps made on the spot, clicks
// on items, and a scripted server side for replies that must not come.
#pragma once

#include <QColor>
#include <QString>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/notification_bar.h"
#include "ui/support/window_fixture.h"

class QListWidget;

namespace hxtest {

// A complete BMP file of a square in one colour, as Qt writes it.
std::string BmpBytes(const QColor& colour, int size = 32);

class NotificationFixture : public WindowFixture {
 protected:
  void SetUp() override;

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
};

// Answers the list request and the icon requests itself (the server's own replies off), leaving the
// icon requests numbered in `unanswered` (0-based) without any reply.
class ScriptedIconReplies {
 public:
  ScriptedIconReplies(PagingServer& server, std::vector<Notification> notifications, std::set<int> unanswered);
  ~ScriptedIconReplies();

 private:
  void Run();

  PagingServer& server_;
  std::vector<Notification> notifications_;
  std::set<int> unanswered_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hxtest
