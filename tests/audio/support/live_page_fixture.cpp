// The live-page test fixture.
#include "audio/support/live_page_fixture.h"

#include <thread>

#include "platform/file_capture.h"
#include "session/settings.h"

namespace hxtest {

using namespace std::chrono_literals;

// The pages read these settings, so they are set before any page starts; every page then sends to
// this fixture's server.
LivePageTest::LivePageTest() {
  hx::ServerUDPPort = server_.UdpPort();
  hx::RecordingDevice = -1;
}

LivePageTest::~LivePageTest() {
  // A page a failed test left running still logs into this fixture: end it first.
  for (const auto& page : pages_) StopPage(page);
}

std::weak_ptr<hx::TLiveIntercomThread> LivePageTest::StartPage(hx::THXAudioFormat format,
                                                                const std::filesystem::path& tone_file,
                                                                std::vector<std::string> hosts,
                                                                hx::TLiveIntercomThread::Options options) {
  hx::TLivePlayerList list;
  // The count is kept equal to the list's length.
  list.playercnt = static_cast<int32_t>(hosts.size());
  list.plist = std::move(hosts);
  const std::string path = tone_file.string();
  // Only a caller that gave no capture and named a file gets the file input. The factory ignores
  // its first argument and plays the file at the rate the page asks for.
  if (!options.capture && !tone_file.empty()) {
    options.capture = [path](int32_t, int32_t sample_rate) {
      return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(path, sample_rate));
    };
  }
  // This replaces any log the caller passed. The sink holds its own share of the lines, so a page
  // still logging after the fixture is gone writes into memory that still exists.
  options.log = [logs = logs_](const std::string& line) {
    std::lock_guard<std::mutex> lock(logs->mutex);
    logs->lines.push_back(line);
  };
  // Only a weak handle is kept: the page keeps itself alive, and the handle expiring is how its
  // end is seen.
  std::weak_ptr<hx::TLiveIntercomThread> page = hx::TLiveIntercomThread::CreateIt(list, format, false, std::move(options));
  pages_.push_back(page);
  return page;
}

bool LivePageTest::StopPage(const std::weak_ptr<hx::TLiveIntercomThread>& page) {
  // An already ended page fails the lock, and Gone then returns true at once.
  if (auto sender = page.lock()) {
    // Terminated first: a stop alone would still send the ring's last packets.
    sender->Terminate();
    sender->set_stopped(true);
  }
  return Gone(page, 5s);
}

bool LivePageTest::Gone(const std::weak_ptr<hx::TLiveIntercomThread>& page, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!page.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  return page.expired();
}

std::vector<std::string> LivePageTest::Logs() {
  std::lock_guard<std::mutex> lock(logs_->mutex);
  // A copy is taken under the lock, so callers can iterate while pages keep logging.
  return logs_->lines;
}

bool LivePageTest::WaitForLogs(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t count = 0;
    // rfind at position 0 only matches at the start, so this counts lines beginning with `prefix`;
    // an empty prefix counts every line.
    for (const std::string& line : Logs()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    // The count is checked before the deadline, so a count reached just as time runs out still
    // succeeds.
    if (count >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace hxtest
