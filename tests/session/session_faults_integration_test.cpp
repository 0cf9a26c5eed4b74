// The session thread against peers that misbehave: a bounded end whatever the server does, recovery
// from a failure inside a pass, a server killed in the middle of a frame, the retry pace while the
// server is down, and the reader driven without the thread over a socket pair.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "session/request_helpers.h"
#include "session/session_log.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "session/support/session_fixture.h"
#include "support/loopback_sockets.h"

// An allocation of exactly this many bytes fails once with std::bad_alloc (0: none). It stands in for
// memory running out at a real allocation of the session, which nothing else here asks for by size.
static std::atomic<std::size_t> g_failing_allocation{0};

void* operator new(std::size_t size) {
  std::size_t armed = size;
  if (size != 0 && g_failing_allocation.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC takes the replacement's own free for a mismatch with the operator it replaces.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace hxtest {
namespace {

using namespace std::chrono_literals;

std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;
void CaptureLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_lines.push_back(text);
}

// Sends one byte every three seconds to every station until it goes.
class Trickle {
 public:
  explicit Trickle(PagingServer& server)
      : thread_([this, &server] {
          std::unique_lock<std::mutex> lock(mutex_);
          do {
            server.SendRaw(std::string(1, '\0'));
          } while (!cv_.wait_for(lock, 3s, [this] { return stop_; }));
        }) {}
  ~Trickle() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

class SessionFaults : public SessionFixture {
 protected:
  void TearDown() override {
    SessionFixture::TearDown();
    hx::SetSessionLogSink(nullptr);
  }

  // Asks the thread to end while it is blocked in whatever the peer left it in: it must end promptly.
  void ExpectBoundedEnd() {
    std::this_thread::sleep_for(300ms);  // let the session settle into the blocking step
    Session().Terminate();
    EXPECT_TRUE(Session().WaitFor(3s)) << "the session thread did not end";
  }
};

TEST_F(SessionFaults, EndsPromptlyWhateverTheServerDoes) {
  {
    SCOPED_TRACE("accepts, then answers nothing");
    ServerConfig silent;
    silent.greet = false;
    silent.replies_enabled = false;
    StartServer(silent);
    StartSession(false);
    ASSERT_TRUE(server->WaitForConnections(1, 5s));
    ExpectBoundedEnd();
    TearDown();
  }
  {
    SCOPED_TRACE("trickles one byte every three seconds");
    StartServer();
    StartSession();
    Trickle trickle(*server);
    ExpectBoundedEnd();
    TearDown();
  }
  {
    SCOPED_TRACE("never completes the handshake");
    const HangingListener full;
    hx::ServerAddress.Set("127.0.0.1");
    hx::ServerPort.store(full.port());
    StartSession(false);
    ExpectBoundedEnd();
    EXPECT_FALSE(Session().lconnectfailed.load()) << "an attempt cut short is no failure";
    TearDown();
  }
}

TEST_F(SessionFaults, AFailureInsideAPassIsLoggedAndTheSessionReconnects) {
  hx::SetSessionLogSink(&CaptureLine);
  StartServer();
  StartSession();
  const std::string text(600000, ' ');
  g_failing_allocation.store(text.size() + 1);  // the frame's buffer, with room for its terminator
  server->SendRaw(FrameOf(text));
  ASSERT_TRUE(server->WaitForConnections(2, 10s)) << "the session did not start the connection again";
  g_failing_allocation.store(0);
  EXPECT_TRUE(Session().lconnected.load());
  ExpectUsable();
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::vector<std::string> errors = g_log_lines;
  std::erase_if(errors, [](const std::string& line) { return !line.starts_with("Server session error"); });
  EXPECT_EQ(errors, (std::vector<std::string>{"Server session error: std::bad_alloc; reconnecting"}));
}

TEST_F(SessionFaults, AServerKilledInTheMiddleOfAFrameIsReconnected) {
  StartServer();
  StartSession();
  const std::string frame = FrameOf("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"LISTZONES\"/></HXAPPSERVER>");
  server->SendRaw(frame.substr(0, frame.size() / 2));
  std::this_thread::sleep_for(100ms);
  ServerConfig same_port;
  same_port.tcp_port = server->TcpPort();
  server.reset();
  server = std::make_unique<PagingServer>(same_port);
  ASSERT_TRUE(server->WaitForConnections(1, 10s));
  ExpectUsable();
  EXPECT_EQ(Session().hxlist.Count(), 0u) << "nothing of the cut frame was filed";
}

TEST_F(SessionFaults, AServerThatIsDownIsTriedAboutTwiceASecond) {
  hx::ServerAddress.Set("127.0.0.1");
  hx::ServerPort.store(UnusedLoopbackPort());
  StartSession(false);
  // Each failed attempt sets the flag once; taking it each time counts the attempts.
  int attempts = 0;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    if (Session().lconnectfailed.exchange(false)) ++attempts;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 12);
  EXPECT_FALSE(Session().lconnected.load());
}

TEST(SessionReader, DrivesTheRealReaderOverASocketPairWithoutTheThread) {
  hx::NotificationsEnabled.store(false);
  (void)hx::TakeServerEvents();
  const std::shared_ptr<hx::TPagingTCPClientThread> session = hx::TPagingTCPClientThread::CreateUnstarted();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  session->Adopt(hx::MakeUniqueFd(ends[0]));
  const std::string bytes =
      FrameOf("<HXSERVER><O NAME=\"WELCOME\"/><C NAME=\"WELCOME\"/><S A=\"\" B=\"\" C=\"1\" D=\"ULAW\"/></HXSERVER>") +
      FrameOf("<HXAPPSERVER><O NAME=\"NOTIFICATION\"/><C NAME=\"ENABLENOTIFICATION\"/></HXAPPSERVER>") +
      FrameOf("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETEMERGENCYALERTICON\"/><R N=\"3\"/></HXAPPSERVER>") +
      "BMP" + FrameOf("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"LISTZONES\"/></HXAPPSERVER>") + "\x00\x00";
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);

  int passes = 0;
  while (session->ReadAndDispatchOnce() && passes < 100) ++passes;
  EXPECT_LT(passes, 100) << "the reader never noticed the end of the stream";
  EXPECT_TRUE(session->lconnected.load());
  EXPECT_EQ(hx::ServerAudioFormat.load(), hx::THXAudioFormat::uLaw);
  EXPECT_EQ(hx::TakeServerEvents(), (std::vector<hx::TServerEvent>{{hx::TServerEventKind::Enabled, {}}}));
  EXPECT_TRUE(hx::NotificationsEnabled.load());
  const auto icon = session->hxlist.TakeFirst([](const hx::THXMessageRec& r) { return r.memstr.has_value(); });
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon->memstr, "BMP");
  const auto zones = session->hxlist.TakeFirst([](const hx::THXMessageRec& r) { return r.methodname == "LISTZONES"; });
  EXPECT_TRUE(zones);
}

}  // namespace
}  // namespace hxtest
