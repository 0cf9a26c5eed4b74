// The main window against an in-process stand-in server (see window_fixture.h).
#include "ui/support/window_fixture.h"

#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "log/program_log.h"
#include "server_documents.h"
#include "session/ini_file.h"
#include "session/protocol.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "support/session_support.h"

namespace hxtest {
namespace {

// The folder lies under $HOME, outside every test's app_dir, so the log survives the per-test
// folders.
std::string LogFolder() { return std::string(std::getenv("HOME")) + "/ui-log/"; }

void StartProcessLog() {
  // A function-local static runs its initializer once per process, so logging starts once however
  // many tests run. InitLogging reads AppDir, so AppDir points at the log folder only for that
  // call and is then restored.
  static const bool started = [] {
    // The log's folder is fixed when it starts; the tests' program folders come and go after it.
    const std::string folder = LogFolder();
    std::filesystem::create_directories(folder);
    const std::string saved = hx::AppDir.Get();
    hx::AppDir = folder;
    hx::InitLogging();
    hx::AppDir = saved;
    return true;
  }();
  (void)started;
}

// Counts non-overlapping matches: the search resumes after each match's end, so "aa" is found once
// in "aaa".
int CountIn(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

// Records the warning instead of showing a box. `shown` keeps warnings and confirmations together
// in one list, in order.
void RecordingPresenter::Warning(QWidget*, const QString& text) { shown.push_back({true, text}); }

// Records the text and returns whatever answer the test set in confirm_answer.
bool RecordingPresenter::Confirm(QWidget*, const QString& text) {
  shown.push_back({false, text});
  return confirm_answer;
}

// Rereads every file under the logs folder on each call and sums the matches. The error_code turns
// a missing folder into a count of 0 instead of an exception.
int LogCount(const std::string& text) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(LogFolder() + "logs", ec)) {
    n += CountIn(ReadFileBytes(entry.path()), text);
  }
  return n;
}

bool LogReaches(const std::string& text, int n) {
  return Eventually([&] { return LogCount(text) >= n; });
}

// The process log starts before AppDir is set for this test, since StartProcessLog saves and
// restores AppDir around its own use. The flags assigned after SetDefaultSettings come later and
// so override the defaults.
void WindowFixture::SetUp() {
  StartProcessLog();
  hx::AppDir = app_dir.str();
  hx::ExeFileName = "/opt/halvorix/halvorix-paging";
  hx::SetDefaultSettings();
  hx::AutoStartFlag = false;
  hx::NotificationsEnabled = false;
  hx::WindowShowCount = 0;
  // The offscreen platform has no notification area; the window's tests close into one.
  hx::NotificationAreaAvailable = [] { return true; };
  // The fixture keeps a plain pointer while SetMessagePresenter takes ownership; TearDown clears
  // both.
  auto recording = std::make_unique<RecordingPresenter>();
  presenter = recording.get();
  hx::SetMessagePresenter(std::move(recording));
}

// Teardown runs in reverse: the window goes before the session, the session before the server. The
// presenter and the notification-area check are then put back.
void WindowFixture::TearDown() {
  window.reset();
  StopSession();
  server.reset();
  hx::SetMessagePresenter(nullptr);
  presenter = nullptr;
  hx::NotificationAreaAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
}

// The server's own ports go into the settings, so a session started next connects to this server.
void WindowFixture::StartServer(std::vector<Zone> zones) {
  ServerConfig config;
  config.zones = std::move(zones);
  config.notifications_enabled = false;
  server = std::make_unique<PagingServer>(std::move(config));
  hx::ServerAddress = "127.0.0.1";
  hx::ServerPort = server->TcpPort();
  hx::ServerUDPPort = server->UdpPort();
}

// An ASSERT in a helper only ends the helper; the calling test carries on after a failed connect
// unless it checks for a fatal failure.
void WindowFixture::StartSession() {
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->lconnected.load(); })) << "the server never accepted";
}

void WindowFixture::StopSession() { StopPagingThread(); }

// A second call destroys the window made before, so references returned by earlier calls dangle.
hx::TfrmMainWin& WindowFixture::MakeWindow() {
  window = std::make_unique<hx::TfrmMainWin>();
  return *window;
}

std::string WindowFixture::IniPath() const { return app_dir.str() + hx::kSettingsFileName; }

// The file is read afresh on each call; the two sentinel texts tell a missing file apart from a
// missing key.
std::string WindowFixture::IniValue(const std::string& section, const std::string& key) const {
  hx::TIniFile ini;
  if (!ini.LoadFile(IniPath())) return "<no file>";
  return ini.ReadString(section, key, "<missing>");
}

std::vector<QString> WindowFixture::Warnings() const {
  std::vector<QString> texts;
  for (const auto& s : presenter->shown) {
    if (s.warning) texts.push_back(s.text);
  }
  return texts;
}

// Counts every recorded request that has this command name.
std::size_t WindowFixture::RequestCount(const std::string& command) const {
  std::size_t n = 0;
  for (const auto& r : server->Requests()) n += r.command == command ? 1 : 0;
  return n;
}

// A failed ASSERT here returns from this helper without clicking.
void ClickCheckBox(QWidget* widget, int row) {
  auto* list = qobject_cast<QListWidget*>(widget);
  ASSERT_NE(list, nullptr);
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr);
  // Only the indicator toggles the tick; a click on the text merely selects the entry.
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualItemRect(item);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  option.checkState = item->checkState();
  option.text = item->text();
  option.features |= QStyleOptionViewItem::HasDisplay;
  // The option mirrors what the view paints with, a check indicator plus text, so the style
  // returns the rectangle where the indicator is actually drawn.
  const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

std::string ServerReplyBytes(const ServerConfig& config, const std::string& object, const std::string& command,
                             const std::string& caption) {
  docs::ParsedRequest request;
  request.object = object;
  request.command = command;
  if (!caption.empty()) request.parameters.emplace_back("CAPTION", caption);
  const docs::Reply reply = docs::BuildReply(request, config);
  return hx::EncodeFrame(reply.document) + reply.payload;
}

// The thread captures `server` by reference, so the server must outlive this object.
LateReply::LateReply(PagingServer& server, std::string command, std::string bytes, std::chrono::milliseconds delay) {
  // Counted here, not on the thread: a request made before the thread first runs is still seen.
  thread_ = std::thread([this, &server, command = std::move(command), bytes = std::move(bytes), delay,
                         seen = server.Requests().size()]() mutable {
    // The thread gives up after 60 seconds whether or not the request came.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<std::chrono::steady_clock::time_point> due;
    while (!stop_ && std::chrono::steady_clock::now() < give_up) {
      if (!due) {
        const auto requests = server.Requests();
        // Only the first matching request starts the delay; `seen` still moves past it, and later
        // matches are never looked at.
        for (; seen < requests.size() && !due; ++seen) {
          if (requests[seen].command == command) due = std::chrono::steady_clock::now() + delay;
        }
      } else if (std::chrono::steady_clock::now() >= *due) {
        // Sends the bytes once, sets sent_ and ends the thread.
        server.SendRaw(bytes);
        sent_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

// If the bytes were already sent, the thread has ended and join returns at once; otherwise stop_
// ends the loop within one 5 ms sleep.
LateReply::~LateReply() {
  stop_ = true;
  thread_.join();
}

}  // namespace hxtest
