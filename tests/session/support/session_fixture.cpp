// A session thread connected to an in-process stand-in server, and a bounded wait for conditions.
#include "session/support/session_fixture.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "session/protocol.h"
#include "session/request_helpers.h"
#include "session/session_log.h"

#include "session/session_state.h"
#include "session/settings.h"
#include "support/session_support.h"

namespace hxtest {

// Writes the length of `text` as four big-endian bytes ahead of it; for "abc" the frame is the
// bytes 0, 0, 0, 3 followed by "abc".
std::string FrameOf(const std::string& text) {
  const auto n = static_cast<uint32_t>(text.size());
  std::string frame{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                    static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
  return frame + text;
}

namespace {

// Guards g_log_lines, which CaptureLogLine fills from whatever thread logs while the test thread
// reads or clears it.
std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

void CaptureLogLine(const std::string& text) {
  const std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_lines.push_back(text);
}

}  // namespace

// Returns a copy taken under the lock, so the caller can look at it while the session goes on
// logging.
std::vector<std::string> SessionFixture::AllLogLines() {
  const std::lock_guard<std::mutex> lock(g_log_mutex);
  return g_log_lines;
}

std::vector<std::string> SessionFixture::LogLines() {
  std::vector<std::string> lines = AllLogLines();
  // Drops the lines that begin with one of the three connection prefixes; every other line is kept
  // in its logged order.
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("Connected to server ") || line.starts_with("Connection to server ") ||
           line.starts_with("Unable to connect to server ");
  });
  return lines;
}

// Empties the captured lines before the sink is installed, so nothing an earlier test logged can
// show up here.
void SessionFixture::SetUp() {
  {
    const std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.clear();
  }
  hx::SetSessionLogSink(&CaptureLogLine);
  hx::ServerAudioFormat.store(hx::THXAudioFormat::MP3);
  hx::NotificationsEnabled.store(false);
  (void)hx::TakeServerEvents();
  events.clear();
}

// The session ends before the server goes and the sink is removed last, so lines logged while the
// thread shuts down are still captured.
void SessionFixture::TearDown() {
  StopSession();
  server.reset();
  hx::SetSessionLogSink(nullptr);
}

void SessionFixture::StartServer(ServerConfig config) {
  server = std::make_unique<PagingServer>(std::move(config));
  hx::ServerAddress.Set("127.0.0.1");
  hx::ServerPort.store(server->TcpPort());
}

void SessionFixture::StartSession(bool wait_for_acceptance) {
  hx::PagingThread = hx::TPagingTCPClientThread::CreateIt();
  if (wait_for_acceptance) {
    // An ASSERT inside a helper only returns from StartSession; the test itself keeps running
    // after a failure here.
    ASSERT_TRUE(Eventually([&] { return Session().lconnected.load(); })) << "the server never accepted the station";
  }
}

void SessionFixture::StopSession() { StopPagingThread(); }

void SessionFixture::ExpectUsable() {
  // A request made while the new connection is not up yet answers "no reply" at once (and lconnected
  // stays set from the first acceptance), so the requests are repeated for a while, not a few times.
  std::string reply;
  EXPECT_TRUE(Eventually(
      [&reply] {
        // The reply string is reused on each attempt, and a reply counts as usable only when it
        // contains "LISTZONES".
        hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
        return reply.find("LISTZONES") != std::string::npos;
      },
      std::chrono::seconds(10)))
      << "no zone list from the new connection";
}

bool SessionFixture::EventSeen(const hx::TServerEvent& event) {
  // Each poll drains the queued events into `events`, which keeps growing across calls, so an
  // event taken by an earlier EventSeen call is still found here.
  return Eventually([&] {
    for (hx::TServerEvent& taken : hx::TakeServerEvents()) events.push_back(std::move(taken));
    return std::find(events.begin(), events.end(), event) != events.end();
  });
}

}  // namespace hxtest
