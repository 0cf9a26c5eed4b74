// Notification bar rebuild with 20 notifications against the stand-in server, which answers at once:
// the time from the server's enable push to the first paint of the rebuilt bar, and the fetch alone
// (one list request and 20 icon requests).
// Usage: notification_bar_bench [rounds, default 30]
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "paging_server.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotifications = 20;

// Confirm answers no to every question, so any confirmation asked during the run takes its
// declining path; the count of warnings is printed only if it is not zero.
class SilentPresenter : public hx::TMessagePresenter {  // a box would stop the run: count them instead
 public:
  void Warning(QWidget*, const QString&) override { ++shown; }
  bool Confirm(QWidget*, const QString&) override { return false; }
  int shown = 0;
};

// Records when the bar's items are first painted while armed.
class PaintWatch : public QObject {
 public:
  // Only the first Paint after arming records a time and disarms, so later paints are ignored
  // until main arms it again; the base class answer is returned so the event still reaches the
  // viewport.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed && event->type() == QEvent::Paint) {
      painted = Clock::now();
      armed = false;
    }
    return QObject::eventFilter(watched, event);
  }
  // Also serves as the completion flag: main waits for it to turn false.
  bool armed = false;
  Clock::time_point painted;
};

// Draws a 32 x 32 image of one colour and returns it as BMP bytes for the server's icon; the hue
// steps by 37 degrees, so icon 3 gets hue 111 and icon 10 gets 370 % 360 = 10.
std::string Bitmap(int i) {
  QImage image(32, 32, QImage::Format_RGB888);
  image.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return buffer.data().toStdString();
}

// Pumps Qt events for up to 1 ms, then sleeps 200 microseconds, on each pass, so queued signals
// reach the window while it waits; it returns false once the limit has passed.
bool Until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// Takes the samples by value, so sorting leaves the caller's vector alone. at() rounds to the
// nearest index: with 30 samples, p90 is 0.9 * 29 + 0.5 = 26.6, so index 26.
void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1) + 0.5)]; };
  std::printf("%-44s n=%zu  min %.1f  p50 %.1f  p90 %.1f  max %.1f ms\n", what, ms.size(), ms.front(), at(0.5),
              at(0.9), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  // A value that is not a number makes atoi give 0, which is raised to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  // Overwrite is 0: offscreen is used only if the caller set no platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string folder = (std::filesystem::temp_directory_path() / "hx-bar-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // the window's start-at-login entry stays in here
  QApplication app(argc, argv);

  hxtest::ServerConfig config;
  // Starts disabled, so the first enable push in the loop makes the bar rebuild.
  config.notifications_enabled = false;
  for (int i = 0; i < kNotifications; ++i) config.notifications.push_back({"Alert " + std::to_string(i + 1), Bitmap(i)});
  hxtest::PagingServer server(std::move(config));

  hx::AppDir = folder + "/";
  hx::SetDefaultSettings();
  hx::AutoStartFlag = false;
  hx::ServerAddress = "127.0.0.1";
  hx::ServerPort = server.TcpPort();
  hx::NotificationsEnabled = false;
  auto presenter = std::make_unique<SilentPresenter>();
  // Reference taken before ownership moves, so the count can still be read at the end.
  SilentPresenter& boxes = *presenter;
  hx::SetMessagePresenter(std::move(presenter));
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  if (!Until([] { return hx::PagingThread->lconnected.load(); })) {
    std::fprintf(stderr, "the stand-in server never accepted the station\n");
    return 1;
  }

  std::vector<double> push_to_paint, fetch, requests;
  {
    // Scoped so the window is gone before the bare request loop and the session shutdown.
    hx::TfrmMainWin window;
    window.show();
    PaintWatch watch;
    // The filter sits on the item view's viewport, where the items are painted.
    window.InspectorBar1->ItemView()->viewport()->installEventFilter(&watch);
    for (int round = 0; round < rounds; ++round) {
      // Hidden again first (a disable push still pending would hide the bar in the enable's tick).
      if (window.InspectorBar1->isVisible()) {
        server.PushDisableNotification();
        if (!Until([&] { return !window.InspectorBar1->isVisible(); })) return Fail("the bar never hid");
      }
      // Armed just before the push, so the first viewport paint after it marks the end time.
      watch.armed = true;
      const auto pushed = Clock::now();
      server.PushEnableNotification();
      if (!Until([&] { return !watch.armed; })) return Fail("the rebuilt bar was never painted");
      if (window.InspectorBar1->ItemCount() != kNotifications) return Fail("the bar lacks items");
      push_to_paint.push_back(std::chrono::duration<double, std::milli>(watch.painted - pushed).count());
    }
    // Times the fetch as the window does it, saving files and building the bar; processEvents lets
    // the queued updates settle before the next round.
    for (int round = 0; round < rounds; ++round) {
      const auto start = Clock::now();
      window.GetNotificationList();
      fetch.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      QCoreApplication::processEvents();
    }
  }
  // The requests alone, without saving a file or building the bar: what the reply waits cost.
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    std::string list;
    hx::SendRequest("PAGING", "GETEMERGENCYALERTLIST", hx::GetEmergencyAlertListRequest(), list);
    if (list.empty()) return Fail("no list reply");
    for (int i = 0; i < kNotifications; ++i) {
      std::optional<std::string> icon;
      // An empty optional means the icon request had no reply.
      hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON",
                               hx::GetEmergencyAlertIconRequest("Alert " + std::to_string(i + 1)), icon);
      if (!icon) return Fail("no icon reply");
    }
    requests.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("%d notifications of %zu-byte bitmaps, stand-in server on 127.0.0.1\n", kNotifications,
              Bitmap(0).size());
  Report("enable push -> rebuilt bar painted", push_to_paint);
  Report("GetNotificationList alone (1 + 20 requests)", fetch);
  Report("the 1 + 20 requests alone (no files, no bar)", requests);
  if (boxes.shown != 0) std::printf("warning boxes during the run: %d\n", boxes.shown);

  hx::SetMessagePresenter(nullptr);
  // The session thread releases itself once its body has ended.
  std::shared_ptr<hx::TPagingTCPClientThread> session = std::move(hx::PagingThread);
  // The weak pointer lets main wait, after dropping its own reference, until the thread's own
  // reference is gone too.
  std::weak_ptr<hx::TPagingTCPClientThread> gone = session;
  session->Terminate();
  session->WaitFor(std::chrono::seconds(15));
  session.reset();
  while (!gone.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Removed only after the thread has ended, since the settings and the config home live in this
  // folder.
  std::filesystem::remove_all(folder);
  return 0;
}
