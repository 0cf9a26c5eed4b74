// The notification bar against the stand-in server (see notification_fixture.h).
#include "ui/support/notification_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "log/program_log.h"
#include "session/protocol.h"
#include "session/session_state.h"
#include "session/settings.h"

namespace hxtest {

// Qt's BMP writer produces the whole file, headers included, into an in-memory buffer, so the
// returned bytes are a complete file rather than bare pixels.
std::string BmpBytes(const QColor& colour, int size) {
  QImage image(size, size, QImage::Format_RGB888);
  image.fill(colour);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return buffer.data().toStdString();
}

// The headers are built by hand so the picture can declare any width and height while carrying
// only the two-byte end mark. The 14-byte file header, 40-byte info header and 1,024 palette bytes
// put the pixels at offset 1,078, and the file ends at 1,080.
std::string RleBmpBytes(int width, int height) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    // Writes `value` little-endian in `size` bytes, the byte order of every BMP header field; 40
    // written as 4 bytes gives 28 00 00 00.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  constexpr std::uint32_t kPixels = 14 + 40 + 256 * 4;
  bytes += "BM";
  put(kPixels + 2, 4);  // file size
  put(0, 4);
  put(kPixels, 4);
  put(40, 4);  // BITMAPINFOHEADER
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);  // planes
  put(8, 2);  // bits per pixel
  put(1, 4);  // BI_RLE8
  put(2, 4);  // size of the pixel data
  // Horizontal and vertical resolution in pixels per metre, followed by the palette's colour count
  // (256) and its important-colour count (0).
  put(2835, 4);
  put(2835, 4);
  put(256, 4);
  put(0, 4);
  // Palette entry i is i*0x010101, written as bytes i, i, i, 0, so each entry is a grey of level
  // i; entry 2 becomes 02 02 02 00.
  for (int i = 0; i < 256; ++i) put(static_cast<std::uint32_t>(i * 0x010101), 4);
  bytes += std::string("\x00\x01", 2);  // end of the picture
  return bytes;
}

// Every warning is recorded first; a real box is shown only when a test has set real_warnings.
void NotificationPresenter::Warning(QWidget* window, const QString& text) {
  RecordingPresenter::Warning(window, text);
  if (real_warnings) hx::TMessagePresenter::Warning(window, text);
}

// The hook runs before the confirmation is recorded and answered, standing in for work done while
// a real box would wait. The answer comes from the base's confirm_answer.
bool NotificationPresenter::Confirm(QWidget* window, const QString& text) {
  if (while_confirming) while_confirming();
  return RecordingPresenter::Confirm(window, text);
}

// Replaces the recording presenter that the base SetUp installed with one of this fixture's type.
// `presenter` and `notification_presenter` both point at it, while ownership moves into
// hx::SetMessagePresenter.
void NotificationFixture::SetUp() {
  WindowFixture::SetUp();
  auto installed = std::make_unique<NotificationPresenter>();
  notification_presenter = installed.get();
  presenter = installed.get();
  hx::SetMessagePresenter(std::move(installed));
  // The program folder sits one level below app_dir; AppDir is set to it with a trailing slash.
  std::filesystem::create_directories(ProgramFolder());
  hx::AppDir = ProgramFolder().string() + "/";
  (void)hx::TakeServerEvents();
}

// Events are collected across polls because each TakeServerEvents call empties what it returns.
// The wait ends once an event equal to `last` has been taken.
bool NotificationFixture::AwaitServerEvent(const hx::TServerEvent& last) {
  std::vector<hx::TServerEvent> seen;
  const bool all = Eventually([&] {
    for (hx::TServerEvent& taken : hx::TakeServerEvents()) seen.push_back(std::move(taken));
    return std::find(seen.begin(), seen.end(), last) != seen.end();
  });
  // Posted again in the order they came: the window takes them as if never looked at.
  for (hx::TServerEvent& event : seen) hx::PostServerEvent(std::move(event));
  // On timeout this returns false, but every event taken so far has still been posted back.
  return all;
}

// Notifications are set before the session connects, and they are enabled only after the session
// has been accepted.
void NotificationFixture::StartWith(std::vector<Notification> notifications) {
  StartServer();
  server->SetNotifications(std::move(notifications));
  StartSession();
  hx::NotificationsEnabled = true;
}

// EXPECT rather than ASSERT, so the window is still returned when it never becomes exposed.
hx::TfrmMainWin& NotificationFixture::ShownWindow() {
  hx::TfrmMainWin& w = MakeWindow();
  w.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  return w;
}

// This and the next two helpers each read one entry per row, in the bar's row order.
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

// The click lands at the centre of the row's rectangle in viewport coordinates, since the viewport
// is where the list view takes mouse input. A missing row fails the test and returns without
// clicking.
void NotificationFixture::ClickItem(hx::TNotificationBar& bar, int row) {
  QListWidget* view = bar.ItemView();
  ASSERT_NE(view->item(row), nullptr);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(row)).center());
}

// Entries recorded by Confirm are the ones with `warning` false.
std::vector<QString> NotificationFixture::Confirmations() const {
  std::vector<QString> texts;
  for (const auto& s : presenter->shown) {
    if (!s.warning) texts.push_back(s.text);
  }
  return texts;
}

// The serial makes each marker unique, so LogReaches(marker, 1) cannot be satisfied by a marker
// left by an earlier call.
void NotificationFixture::FlushLog() {
  // The log keeps the order of its lines: once this marker is in, so is everything before it.
  static int serial = 0;
  const std::string marker = "notification test marker " + std::to_string(++serial);
  hx::WriteLog(marker);
  EXPECT_TRUE(LogReaches(marker, 1));
}

// The tmpfs size option caps the disk at `bytes`. On failure, errno is read straight after mount,
// before any other call can change it.
SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Detached: a file still open somewhere must not keep the folder from being removed afterwards.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

// Returns the free bytes open to unprivileged writers: available blocks times fragment size. A
// failing statvfs gives 0, which also ends LeaveFree's loop.
std::uint64_t SmallDisk::Available() const {
  struct statvfs sv {};
  if (::statvfs(folder_.c_str(), &sv) != 0) return 0;
  return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
}

// Append mode keeps earlier filler, so a second call only tops it up.
void SmallDisk::LeaveFree(std::uint64_t bytes) {
  const std::string filler = (folder_ / ".filler").string();
  std::FILE* file = std::fopen(filler.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  const std::string block(4096, 'f');
  while (Available() > bytes) {
    // Each write is at most one block and at most the excess over `bytes`. With 10,000 bytes free
    // and 6,000 wanted, the first write is 4,000 bytes, not 4,096.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), Available() - bytes));
    // Flushing each block lets the next Available() see it; a short write or a failed flush means
    // the disk filled first.
    if (std::fwrite(block.data(), 1, n, file) != n || std::fflush(file) != 0) break;  // full
  }
  std::fclose(file);
}

ScriptedIconReplies::ScriptedIconReplies(PagingServer& server, std::vector<Notification> notifications,
                                         std::set<int> unanswered)
    : server_(server), notifications_(std::move(notifications)), unanswered_(std::move(unanswered)) {
  // Server replies are turned off before the thread starts, so no request gets a server answer
  // between construction and the first poll.
  server_.SetRepliesEnabled(false);
  // Counted here, not on the thread: a request made before the thread first runs is still answered.
  thread_ = std::thread([this, seen = server_.Requests().size()] { Run(seen); });
}

// Replies are turned back on only after the thread has joined, so scripted and server answers
// never overlap.
ScriptedIconReplies::~ScriptedIconReplies() {
  stop_ = true;
  thread_.join();
  server_.SetRepliesEnabled(true);
}

void ScriptedIconReplies::Run(std::size_t seen) {
  const std::string head = R"(<HXAPPSERVER><HXOBJECT NAME="PAGING"/><HXCOMMAND NAME=")";
  // Numbers icon requests in arrival order: request n is answered with notifications_[n]'s icon.
  int icon = 0;
  while (!stop_) {
    const auto requests = server_.Requests();
    // Resumes after the last request handled, so each request is looked at once.
    for (; seen < requests.size(); ++seen) {
      if (requests[seen].command == "GETEMERGENCYALERTLIST") {
        // The list reply gives a COUNT and then one ALERT per notification, in the order given to
        // the constructor.
        std::string reply = head + R"(GETEMERGENCYALERTLIST"/><COUNT>)" + std::to_string(notifications_.size()) + "</COUNT>";
        for (const auto& n : notifications_) reply += R"(<ALERT NAME=")" + n.name + R"("/>)";
        server_.SendFrame(reply + "</HXAPPSERVER>");
      } else if (requests[seen].command == "GETEMERGENCYALERTICON") {
        const int number = icon++;
        // Requests that are skipped are still consumed, because `seen` advances in the loop
        // header, so they never get a reply later.
        if (unanswered_.count(number) != 0 || number >= static_cast<int>(notifications_.size())) continue;
        const std::string& bytes = notifications_[number].icon;
        const std::string reply =
            head + R"(GETEMERGENCYALERTICON"/><ICON SIZE=")" + std::to_string(bytes.size()) + R"("/></HXAPPSERVER>)";
        // Only the document is framed; the icon bytes follow it raw, with their length given by
        // SIZE.
        server_.SendRaw(hx::EncodeFrame(reply) + bytes);
      }
    }
    // Polls every 5 ms, and stop_ is checked once per round.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace hxtest
