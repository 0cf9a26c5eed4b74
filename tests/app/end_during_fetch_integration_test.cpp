// The real program ends on a termination signal while the window's thread is busy fetching the
// notification icons from a server that answers each one slowly, just inside the reply wait.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/support/station_process.h"
#include "paging_server.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

constexpr int kNotifications = 100;

std::string ListReply() {
  std::string reply = "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETEMERGENCYALERTLIST\"/><N>" +
                      std::to_string(kNotifications) + "</N>";
  for (int i = 1; i <= kNotifications; ++i) reply += "<A NAME=\"Alert " + std::to_string(i) + "\"/>";
  return reply + "</HXAPPSERVER>";
}

std::size_t IconRequests(const PagingServer& server) {
  std::size_t n = 0;
  for (const auto& request : server.Requests()) n += request.command == "GETEMERGENCYALERTICON" ? 1 : 0;
  return n;
}

bool ListAsked(const PagingServer& server) {
  for (const auto& request : server.Requests()) {
    if (request.command == "GETEMERGENCYALERTLIST") return true;
  }
  return false;
}

// Answers every icon request a second after it arrived: in time for the station's wait, but a whole
// fetch of the list takes far longer than the bound the test gives the program's end.
class SlowIconAnswers {
 public:
  explicit SlowIconAnswers(PagingServer& server) : thread_([this, &server] { Run(server); }) {}
  ~SlowIconAnswers() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run(PagingServer& server) {
    std::size_t answered = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (IconRequests(server) > answered) {
        if (wake_.wait_for(lock, 1s, [this] { return stop_; })) return;
        server.SendFrame("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETEMERGENCYALERTICON\"/><R N=\"2\"/></HXAPPSERVER>");
        server.SendRaw("BM");
        ++answered;
      } else {
        wake_.wait_for(lock, 20ms, [this] { return stop_; });
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

TEST(EndDuringFetch, ATerminationSignalEndsTheProgramWhileTheIconsAreFetched) {
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  config.notifications_enabled = false;  // the fetch starts only when the test pushes the enable
  PagingServer server(std::move(config));
  TempDir lock_dir;
  StationAccount account(HX_STATION_EXE, lock_dir.path());
  account.WriteIni("127.0.0.1", server.TcpPort(), server.UdpPort());
  auto station = account.Start();
  // The configuration and the zones asked for: the message loop is about to run.
  ASSERT_TRUE(server.WaitForRequests(2, 30s)) << station->Output();

  server.SetRepliesEnabled(false);
  SlowIconAnswers answers(server);
  server.PushEnableNotification();
  ASSERT_TRUE(account.LogReaches("Getting notifications from server")) << account.LogText();
  // Answered once asked: a reply queued before its request would be dropped as a late one.
  const auto asked = std::chrono::steady_clock::now() + 30s;
  while (!ListAsked(server) && std::chrono::steady_clock::now() < asked) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(ListAsked(server)) << "the list was never asked for";
  server.SendFrame(ListReply());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (IconRequests(server) < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_GE(IconRequests(server), 2u) << "the fetch never began";

  station->Signal(SIGTERM);
  // Well beyond what the end needs, far below what the rest of the fetch would take.
  const std::optional<int> status = station->WaitExit(20s);
  ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM, " << IconRequests(server)
                                  << " icons asked for";
  EXPECT_EQ(*status, 0) << station->Output();
  EXPECT_LT(IconRequests(server), static_cast<std::size_t>(kNotifications));
}

}  // namespace
}  // namespace hxtest
