// Latency of a real-time page started from the real window against the stand-in server: the time from
// the "Broadcast Audio" click to the first audio datagram on the wire (mu-law and MP3), and, over one
// long mu-law page, from the capture of a sample to the arrival of the packet that carries it.
// Usage: page_latency_bench [seconds of the long page, default 60] [start rounds per format, default 20]
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mulaw_conversion.h"
#include "bench_udp_receiver.h"
#include "paging_server.h"
#include "platform/file_capture.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/message_presenter.h"

namespace {

using namespace std::chrono_literals;

// The receiver stamps datagrams with the kernel's CLOCK_REALTIME; every time here is on that clock.
int64_t RealtimeNs() {
  // Seconds are widened to int64_t before the multiply, so nanoseconds since the epoch fit.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class SilentPresenter : public hx::TMessagePresenter {
 public:
  void Warning(QWidget*, const QString&) override { ++shown; }
  bool Confirm(QWidget*, const QString&) override { return false; }
  int shown = 0;
};

// The tone file as a recording device, noting when its recording clock started (sample 0's capture).
class TimedCapture final : public hx::CaptureInput {
 public:
  // Init records the time just after the inner capture starts; the long page takes it as the
  // capture time of sample 0 and derives every packet's sample times from it.
  TimedCapture(const std::string& path, int32_t rate, std::atomic<int64_t>& started)
      : inner_(path, rate, true), started_(started) {}
  void Init() override {
    inner_.Init();
    started_.store(RealtimeNs());
  }
  std::size_t GetData(uint8_t* dest, std::size_t wanted) override { return inner_.GetData(dest, wanted); }
  void Flush() noexcept override { inner_.Flush(); }
  void Abort() noexcept override { inner_.Abort(); }

 private:
  hx::FileCapture inner_;
  std::atomic<int64_t>& started_;
};

// A 1 kHz sine of amplitude 8000 as 16-bit little-endian samples: at 8000 Hz for 10 s that is
// 80000 samples, 160000 bytes.
std::string Tone(int rate, int seconds) {
  std::string raw;
  for (int i = 0; i < rate * seconds; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / rate));
    raw.push_back(static_cast<char>(v & 0xFF));
    raw.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return raw;
}

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(200us);
  }
  return true;
}

// Flushes so each line shows at once, before a long page that follows.
void Report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-52s no samples\n", what);
    return;
  }
  std::printf("%-52s n %6zu  p50 %8.1f ms  p99 %8.1f ms  min %8.1f  max %8.1f\n", what, ms.size(),
              hxbench::Percentile(ms, 50), hxbench::Percentile(ms, 99), *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()));
  std::fflush(stdout);
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The long page lasts at least 5 s; rounds is at least 1.
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string folder = (std::filesystem::temp_directory_path() / "hx-page-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return 1;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // the window's start-at-login entry stays in here
  QApplication app(argc, argv);

  // A tone file is written for each rate; the capture factory opens the file that matches the rate
  // it is asked for.
  const int kToneSeconds = 10;
  for (const int rate : {8000, 44100}) {
    std::ofstream(folder + "/tone" + std::to_string(rate) + ".raw", std::ios::binary) << Tone(rate, kToneSeconds);
  }
  hxtest::ServerConfig config;
  // The one zone, "Lobby", is the name the settings select below.
  config.zones = {{"1", "Lobby"}};
  config.notifications_enabled = false;
  hxtest::PagingServer server(std::move(config));
  hxbench::UdpReceiver receiver;  // the audio goes here, the requests to the stand-in server

  hx::AppDir = folder + "/";
  hx::SetDefaultSettings();
  hx::AutoStartFlag = false;
  hx::LoggingEnabled = false;
  hx::ServerAddress = "127.0.0.1";
  hx::ServerPort = server.TcpPort();
  hx::ServerUDPPort = receiver.Port();
  hx::SelectedZoneNames = "Lobby";
  hx::RecordingDevice = -1;
  auto presenter = std::make_unique<SilentPresenter>();
  SilentPresenter& boxes = *presenter;
  hx::SetMessagePresenter(std::move(presenter));
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  if (!Until([] { return hx::PagingThread->lconnected.load(); })) return Fail("the server never accepted the station");

  // Written by TimedCapture::Init on the page's capture side and read after the long page.
  std::atomic<int64_t> capture_started{0};
  {
    hx::TfrmMainWin window;
    window.GetZoneList();
    // Each page gets a fresh TimedCapture over the tone of the requested rate; the first argument
    // is ignored.
    window.LivePageOptions.capture = [&](int32_t, int32_t rate) {
      return std::unique_ptr<hx::CaptureInput>(
          std::make_unique<TimedCapture>(folder + "/tone" + std::to_string(rate) + ".raw", rate, capture_started));
    };
    // One page from click to stop; returns the click time.
    const auto page = [&](const std::function<bool()>& until) {
      // Drains leftovers, so the count starts at zero for this page.
      receiver.Take();
      // Taken before the click, on the same clock the receiver uses to stamp datagrams.
      const int64_t clicked = RealtimeNs();
      window.Button4->click();
      // The limit covers the long page plus 20 s of slack.
      const bool ok = Until(until, std::chrono::milliseconds(seconds * 1000 + 20000));
      window.Button5->click();
      // Waits until the page object has gone before the next round; the result is not checked.
      Until([&] { return window.li.expired(); });
      // 0 stands for a page whose condition was never met.
      return ok ? clicked : int64_t{0};
    };

    for (const auto& [format, name] : {std::pair{"ULAW", "click -> first datagram, mu-law (RTP)"},
                                       std::pair{"MP3", "click -> first datagram, MP3"}}) {
      server.SetPageReply(format, true);
      std::vector<double> start_ms;
      for (int round = 0; round < rounds; ++round) {
        // Ends the page as soon as one datagram has arrived.
        const int64_t clicked = page([&] { return receiver.Count() > 0; });
        if (clicked == 0) return Fail("no datagram after the click");
        const auto arrivals = receiver.Take();
        if (!arrivals.empty()) start_ms.push_back(static_cast<double>(arrivals.front().ns - clicked) / 1e6);
        // Datagrams sent after the stop are discarded, so they cannot count toward the next round.
        std::this_thread::sleep_for(50ms);
        receiver.Take();
      }
      Report(name, start_ms);
    }

    // The long page: packet n carries mu-law samples 160n .. 160n + 159 of the capture.
    server.SetPageReply("ULAW", true);
    const auto window_start = std::chrono::steady_clock::now();
    std::vector<hxbench::Arrival> arrivals;
    // Runs the page for the given seconds plus 1 s, measured from just before the click.
    page([&] {
      return std::chrono::steady_clock::now() - window_start > std::chrono::seconds(seconds) + 1s;
    });
    arrivals = receiver.Take();
    // The same tone converted to mu-law, to compare against each payload.
    const std::string pcm = Tone(8000, kToneSeconds);
    std::vector<uint8_t> ulaw;
    hx::ConvertPCMToULaw(pcm.data(), static_cast<int32_t>(pcm.size()), ulaw, 1.4);
    std::vector<double> newest_ms;
    std::size_t mismatched = 0;
    const int64_t t0 = capture_started.load();
    for (std::size_t n = 0; n < arrivals.size(); ++n) {
      const std::string& d = arrivals[n].bytes;
      // 172 bytes is a 12-byte RTP header plus 160 mu-law samples; other sizes are skipped, but n
      // still advances.
      if (d.size() != 172) continue;
      const std::size_t first = 160 * n;
      for (std::size_t i = 0; i < 160; ++i) {
        // Wraps at the tone's 80000 samples: packet 500 starts at 160 * 500 = 80000, so it
        // compares against sample 0 again.
        if (static_cast<uint8_t>(d[12 + i]) != ulaw[(first + i) % ulaw.size()]) {
          ++mismatched;
          break;
        }
      }
      // The newest sample is (first + 159) / 8000 s after t0; for packet 0 that is 19.875 ms.
      const double newest_capture_ns = static_cast<double>(t0) + static_cast<double>(first + 159) * 1e9 / 8000.0;
      newest_ms.push_back((static_cast<double>(arrivals[n].ns) - newest_capture_ns) / 1e6);
    }
    std::printf("long page: %d s, %zu packets, %zu not carrying the expected samples\n", seconds, arrivals.size(),
                mismatched);
    Report("capture of a packet's newest sample -> on the wire", newest_ms);
    std::vector<double> oldest_ms;
    // The oldest sample was captured 159 samples earlier: 159 / 8000 s = 19.875 ms = 20 - 0.125
    // ms.
    for (const double v : newest_ms) oldest_ms.push_back(v + 20.0 - 1000.0 / 8000.0);
    Report("capture of a packet's oldest sample -> on the wire", oldest_ms);
  }
  if (boxes.shown != 0) std::printf("warning boxes during the run: %d\n", boxes.shown);

  hx::SetMessagePresenter(nullptr);
  std::shared_ptr<hx::TPagingTCPClientThread> session = std::move(hx::PagingThread);
  // Lets main wait, after dropping its own reference, until the session thread has released
  // itself.
  std::weak_ptr<hx::TPagingTCPClientThread> gone = session;
  session->Terminate();
  session->WaitFor(15s);
  session.reset();
  while (!gone.expired()) std::this_thread::sleep_for(1ms);
  // Removed only once the thread is gone, since the tone files and settings are in here.
  std::filesystem::remove_all(folder);
  return 0;
}
