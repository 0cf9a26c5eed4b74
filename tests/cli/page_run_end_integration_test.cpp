// halvorix-page: how a run ends, and the status it ends with. A run is one connection, a page is the whole
// file, and every fault is told with its own reason; none of these ends is success by accident.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "audio/support/audio_test_support.h"
#include "paging_server.h"
#include "server_documents.h"
#include "support/loopback_sockets.h"
#include "cli/support/page_runner.h"

namespace hxtest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Three zones, one notification, and pages as MP3 with page_rtp off. Each case's own server, and
// the expected replies, are built from this.
ServerConfig SiteConfig() {
  ServerConfig cfg;
  cfg.zones = {{"1", "Lobby"}, {"2", "Car Park"}, {"3", "Hall"}};
  cfg.notifications = {{"Fire", ""}};
  cfg.page_format = "MP3";
  cfg.page_rtp = false;
  return cfg;
}

// Accepts every connection and closes it at once, counting them: a server that keeps dropping its stations.
class ClosingListener {
 public:
  // sin_port stays 0 from value-initialisation, so bind takes a free port, which getsockname then
  // reads back into addr.
  ClosingListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A failure in bind, listen or getsockname throws, so no listener is left half made.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms poll lets the loop see stop_ within that time. Timeouts and errors alike just
        // loop again.
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++accepted_;
        // The connection is closed right after accept, without reading or writing, so the client
        // sees the peer close at once.
        close(c);
      }
    });
  }
  // The thread is joined before fd_ is closed, so it never polls or accepts on a closed
  // descriptor.
  ~ClosingListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic because the listener thread writes it while the test thread reads accepted().
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// The shared server serves cases that do not make their own. The loop below resets it before each
// case.
class PageRunEnd : public ::testing::Test {
 protected:
  PagingServer server{SiteConfig()};
  PageRunner runner;

  // Writes the bytes into the runner's folder and returns the path to pass on the command line.
  std::filesystem::path File(const std::string& name, const std::string& bytes) {
    const auto file = runner.Folder() / name;
    WriteFileBytes(file, bytes);
    return file;
  }
  // Answers the server's `n`-th request by hand (its replies are off), after `before` has run.
  void AnswerRequest(std::size_t n, const std::function<void()>& before = {}, const std::string& reply = "") {
    // Waits up to 10 s for at least n requests. A failed ASSERT in this void helper returns from
    // the helper only, not from the test.
    ASSERT_TRUE(server.WaitForRequests(n, seconds(10)));
    if (before) before();
    // Copied by value; at() throws if fewer than n requests are held.
    const PagingServer::Request request = server.Requests().at(n - 1);
    // With no reply given, the normal reply is built from the parsed request and SiteConfig. A
    // given reply is sent as it is.
    server.SendFrame(reply.empty() ? docs::BuildReply(*docs::ParseRequest(request.text), SiteConfig()).document
                                   : reply);
  }
  // Output is read only after the child exits or the 30 s wait ends, so everything it wrote is
  // there.
  PageRun Finish(ChildProcess& child) {
    PageRun run;
    run.status = child.WaitExit(seconds(30));
    run.out = runner.Out();
    run.err = runner.Err();
    return run;
  }
  std::string Lost(uint16_t port) { return "connection to 127.0.0.1:" + std::to_string(port) + " lost"; }
};

TEST_F(PageRunEnd, EachWayARunEndsHasItsStatusAndReason) {
  // A page long enough that any end well under 10 s shows the run was cut short, not finished.
  constexpr int kLongPage = 400;  // 10.4 s
  const std::string long_page = UnpaddedMp3Frames(kLongPage);
  const std::string short_page = UnpaddedMp3Frames(40);
  // Each case runs its own scenario and returns the run. The loop then checks the status and, for
  // a failure, a substring of stderr.
  struct Case {
    const char* how;
    std::function<PageRun()> run;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"server gone in the middle of a page",
       [&] {
         // Held on the heap so that reset() can destroy the server mid-page. The port is saved
         // first because own is gone afterwards.
         auto own = std::make_unique<PagingServer>(SiteConfig());
         const uint16_t port = own->TcpPort();
         auto child = runner.Start(PageRunner::With(*own, {"send", File("long.mp3", long_page).string(), "Lobby"}));
         // Forty datagrams received means the page is under way before the server goes.
         EXPECT_TRUE(own->WaitForDatagrams(40, seconds(15)));
         const auto gone = std::chrono::steady_clock::now();
         own.reset();
         PageRun run = Finish(*child);
         // Ended by the loss, long before the 9 s of page that were left.
         EXPECT_LT(std::chrono::steady_clock::now() - gone, seconds(5));
         EXPECT_NE(run.err.find(Lost(port)), std::string::npos) << run.err;
         return run;
       },
       2, "lost"},
      {"connection dropped in the middle of a page",
       [&] {
         PagingServer own(SiteConfig());
         auto child = runner.Start(PageRunner::With(own, {"send", File("long.mp3", long_page).string(), "Lobby"}));
         EXPECT_TRUE(own.WaitForDatagrams(40, seconds(15)));
         // The server stays up but drops its connection. One accepted connection shows there was
         // no reconnect, and fewer than 400 datagrams show sending stopped with the run.
         own.DisconnectAll();
         PageRun run = Finish(*child);
         // No second connection, and the sender stopped with the run.
         EXPECT_EQ(own.ConnectionsAccepted(), 1u);
         EXPECT_LT(SettleDatagrams(own), static_cast<std::size_t>(kLongPage));
         EXPECT_NE(run.err.find(Lost(own.TcpPort())), std::string::npos) << run.err;
         return run;
       },
       2, "lost"},
      {"connection dropped during a request",
       [&] {
         PagingServer own(SiteConfig());
         // With replies off, the zones request is left unanswered when the connection drops.
         own.SetRepliesEnabled(false);
         auto child = runner.Start(PageRunner::With(own, {"zones"}));
         EXPECT_TRUE(own.WaitForRequests(1, seconds(10)));
         own.DisconnectAll();
         PageRun run = Finish(*child);
         EXPECT_EQ(own.ConnectionsAccepted(), 1u);
         EXPECT_NE(run.err.find(Lost(own.TcpPort())), std::string::npos) << run.err;
         return run;
       },
       2, "lost"},
      {"server that accepts and closes at once",
       [&] {
         ClosingListener closing;
         PageRun run = runner.Run({"--server", "127.0.0.1", "--port", std::to_string(closing.port()), "zones"});
         // Exactly one accept: the run does not try again after the close.
         EXPECT_EQ(closing.accepted(), 1);
         EXPECT_LT(run.took, seconds(4)) << "a lost connection ends the run at once";
         EXPECT_NE(run.err.find(Lost(closing.port())), std::string::npos) << run.err;
         return run;
       },
       2, "lost"},
      {"file replaced between the check and the send",
       [&] {
         const std::string original = short_page;
         // The file passes the check as 40 frames. Its content is then swapped for non-audio
         // before the page is granted. All 40 frames must still arrive, equal to the original
         // bytes.
         const auto file = File("replaced.mp3", original);
         server.SetRepliesEnabled(false);
         auto child = runner.Start(PageRunner::With(server, {"send", file.string(), "Lobby"}));
         AnswerRequest(1);  // the zone list
         // The page is asked for: the file changes before the reply lets the page go.
         AnswerRequest(2, [&] { WriteFileBytes(file, std::string(20000, 'x')); });
         PageRun run = Finish(*child);
         SettleDatagrams(server);
         const auto datagrams = PageDatagrams(server);
         std::string sent;
         for (const auto& d : datagrams) sent += d.bytes;
         EXPECT_EQ(datagrams.size(), 40u);
         EXPECT_TRUE(sent == original) << "the bytes checked are the bytes sent";
         return run;
       },
       0, ""},
      {"tag that declares a size past the end of the file",
       [&] {
         // Two bytes of junk, then a tag whose size runs past the end: the sender passes the tag and finds
         // nothing after it, so the check must not find the frames inside it either.
         const std::string tag_head = std::string("ID3\x03\x00\x00\x00\x7F\x7F\x7F", 10);
         PagingServer own(SiteConfig());
         PageRun run = runner.Run(
             PageRunner::With(own, {"send", File("tag.mp3", "xy" + tag_head + short_page).string(), "Lobby"}));
         // The file is refused with status 1 before any connection is made.
         EXPECT_EQ(own.ConnectionsAccepted(), 0u) << "nothing is asked for";
         return run;
       },
       1, "file is not MPEG audio: "},
      {"settings file named that cannot be read",
       [&] {
         // A directory in place of the named settings file makes it unreadable.
         std::filesystem::create_directories(runner.Folder() / "folder.ini");
         return runner.Run({"--settings", (runner.Folder() / "folder.ini").string(), "zones"});
       },
       1, "cannot read the settings file "},
      {"per-user settings file that cannot be read",
       [&] {
         // The same at the per-user path under the runner's data home. It is removed afterwards so
         // later cases do not find it.
         std::filesystem::create_directories(runner.DataHome() / "halvorix-paging" / "halvorixpaging.ini");
         PageRun run = runner.Run({"zones"});
         std::filesystem::remove_all(runner.DataHome() / "halvorix-paging");
         EXPECT_NE(run.err.find("halvorix-paging/halvorixpaging.ini: Is a directory"), std::string::npos) << run.err;
         return run;
       },
       1, "cannot read the settings file "},
      {"closed port",
       [&] {
         // Nothing listens there, so the connection is refused at once.
         PageRun run = runner.Run({"--server", "127.0.0.1", "--port", std::to_string(UnusedLoopbackPort()), "zones"});
         EXPECT_LT(run.took, seconds(4)) << "a refusal is an answer: no 5 s wait";
         return run;
       },
       2, ": Connection refused"},
      {"unknown host",
       [&] {
         // The .invalid top-level name is reserved and never resolves.
         PageRun run = runner.Run({"--server", "no-such-host.invalid", "zones"});
         EXPECT_LT(run.took, seconds(4)) << "the resolver's answer is an answer: no 5 s wait";
         return run;
       },
       2, "cannot resolve no-such-host.invalid: "},
      {"full stdout", [&] { return runner.Run(PageRunner::With(server, {"zones"}), seconds(30), ">/dev/full"); }, 6,
       "cannot write to standard output: No space left on device"},
      {"closed stdout", [&] { return runner.Run(PageRunner::With(server, {"zones"}), seconds(30), ">&-"); }, 6,
       "cannot write to standard output: Bad file descriptor"},
      {"malformed reply to the notification settings request",
       [&] {
         // Replies are off so the hand-made reply below is the only one sent. The run must print
         // nothing to stdout and end with status 2.
         server.SetRepliesEnabled(false);
         auto child = runner.Start(PageRunner::With(server, {"notifications"}));
         AnswerRequest(1, {},
                       "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"/><HXCOMMAND NAME=\"GETPAGINGCONFIGSETTINGS\"/>"
                       "<RESULT CODE=\"S\"/></HXAPPSERVER>");
         PageRun run = Finish(*child);
         EXPECT_EQ(run.out, "");
         return run;
       },
       2, "Invalid Response from the server at 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Earlier cases turn replies off and leave requests and datagrams behind, so each case starts
    // from the same server state.
    server.SetRepliesEnabled(true);
    server.ClearRequests();
    server.ClearDatagrams();
    const PageRun run = c.run();
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // The first newline is the last character, so the message is exactly one line.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
  }
}

}  // namespace
}  // namespace hxtest
