// The notification bar against the stand-in server (see notification_fixture.h).
#include "ui/support/notification_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "log/program_log.h"
#include "session/protocol.h"
#include "session/session_state.h"
#include "session/settings.h"

namespace hxtest {

std::string BmpBytes(const QColor& colour, int size) {
  QImage image(size, size, QImage::Format_RGB888);
  image.fill(colour);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return buffer.data().toStdString();
}

void NotificationFixture::SetUp() {
  WindowFixture::SetUp();
  std::filesystem::create_directories(ProgramFolder());
  hx::AppDir = ProgramFolder().string() + "/";
  hx::NotificationStoppedPending = false;
  hx::ClearPendingActivatedCaption();
}

void NotificationFixture::StartWith(std::vector<Notification> notifications) {
  StartServer();
  server->SetNotifications(std::move(notifications));
  StartSession();
  hx::NotificationsEnabled = true;
}

hx::TfrmMainWin& NotificationFixture::ShownWindow() {
  hx::TfrmMainWin& w = MakeWindow();
  w.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  return w;
}

std::vector<std::string> NotificationFixture::Captions(const hx::TNotificationBar& bar) {
  std::vector<std::string> captions;
  for (int i = 0; i < bar.ItemCount(); ++i) captions.push_back(bar.ItemCaption(i).toStdString());
  return captions;
}

std::vector<bool> NotificationFixture::Selected(const hx::TNotificationBar& bar) {
  std::vector<bool> selected;
  for (int i = 0; i < bar.ItemCount(); ++i) selected.push_back(bar.ItemSelected(i));
  return selected;
}

std::vector<bool> NotificationFixture::Pictures(const hx::TNotificationBar& bar) {
  std::vector<bool> pictures;
  for (int i = 0; i < bar.ItemCount(); ++i) pictures.push_back(bar.ItemHasPicture(i));
  return pictures;
}

void NotificationFixture::ClickItem(hx::TNotificationBar& bar, int row) {
  QListWidget* view = bar.ItemView();
  ASSERT_NE(view->item(row), nullptr);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
}

std::vector<QString> NotificationFixture::Confirmations() const {
  std::vector<QString> texts;
  for (const auto& s : presenter->shown) {
    if (!s.warning) texts.push_back(s.text);
  }
  return texts;
}

void NotificationFixture::FlushLog() {
  // The log keeps the order of its lines: once this marker is in, so is everything before it.
  static int serial = 0;
  const std::string marker = "notification test marker " + std::to_string(++serial);
  hx::WriteLog(marker);
  EXPECT_TRUE(LogReaches(marker, 1));
}

ScriptedIconReplies::ScriptedIconReplies(PagingServer& server, std::vector<Notification> notifications,
                                         std::set<int> unanswered)
    : server_(server), notifications_(std::move(notifications)), unanswered_(std::move(unanswered)) {
  server_.SetRepliesEnabled(false);
  thread_ = std::thread([this] { Run(); });
}

ScriptedIconReplies::~ScriptedIconReplies() {
  stop_ = true;
  thread_.join();
  server_.SetRepliesEnabled(true);
}

void ScriptedIconReplies::Run() {
  const std::string head = R"(<HXAPPSERVER><HXOBJECT NAME="PAGING"/><HXCOMMAND NAME=")";
  std::size_t seen = server_.Requests().size();
  int icon = 0;
  while (!stop_) {
    const auto requests = server_.Requests();
    for (; seen < requests.size(); ++seen) {
      if (requests[seen].command == "GETEMERGENCYALERTLIST") {
        std::string reply = head + R"(GETEMERGENCYALERTLIST"/><COUNT>)" + std::to_string(notifications_.size()) + "</COUNT>";
        for (const auto& n : notifications_) reply += R"(<ALERT NAME=")" + n.name + R"("/>)";
        server_.SendFrame(reply + "</HXAPPSERVER>");
      } else if (requests[seen].command == "GETEMERGENCYALERTICON") {
        const int number = icon++;
        if (unanswered_.count(number) != 0 || number >= static_cast<int>(notifications_.size())) continue;
        const std::string& bytes = notifications_[number].icon;
        const std::string reply =
            head + R"(GETEMERGENCYALERTICON"/><ICON SIZE=")" + std::to_string(bytes.size()) + R"("/></HXAPPSERVER>)";
        server_.SendRaw(hx::EncodeFrame(reply) + bytes);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hxtest
