// halvorix-page's send against the stand-in server: the page as the station sends it (request, bytes,
// pace), what stops it before anything is sent, and a stop signal in the middle of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "audio/support/audio_test_support.h"
#include "paging_server.h"
#include "cli/support/page_runner.h"

namespace hxtest {
namespace {

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ServerConfig SiteConfig() {
  ServerConfig cfg;
  cfg.zones = {{"1", "Lobby"}, {"2", "Car Park"}, {"3", "Hall"}};
  cfg.page_format = "MP3";
  cfg.page_rtp = true;
  return cfg;
}

// The thread of process `pid` that names itself `name`.
std::optional<pid_t> ThreadNamed(pid_t pid, const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return static_cast<pid_t>(std::stoi(task.path().filename().string()));
  }
  return std::nullopt;
}

class PageSend : public ::testing::Test {
 protected:
  PagingServer server{SiteConfig()};
  PageRunner runner;
  std::filesystem::path File(int frames) {
    const auto file = runner.Folder() / ("page-" + std::to_string(frames) + ".mp3");
    WriteFileBytes(file, UnpaddedMp3Frames(frames));
    return file;
  }
  std::vector<std::string> Send(const std::filesystem::path& file, const std::vector<std::string>& zones) {
    std::vector<std::string> args = {"send", file.string()};
    args.insert(args.end(), zones.begin(), zones.end());
    return PageRunner::With(server, args);
  }
  bool SentAPage() {
    for (const auto& r : server.Requests()) {
      if (r.command == "SENDPAGE") return true;
    }
    return false;
  }
};

TEST_F(PageSend, SendsTheFileFrameByFrameAtPlayingSpeedAsTheStationDoes) {
  constexpr int kFrames = 80;  // 2.09 s
  const std::string bytes = UnpaddedMp3Frames(kFrames);
  struct Case {
    bool rtp;
    std::size_t header;
  } cases[] = {{true, 16}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtp ? "RTP" : "bare frames");
    server.SetPageReply("MP3", c.rtp);
    server.ClearRequests();
    server.ClearDatagrams();
    const PageRun run = runner.Run(Send(File(kFrames), {"Hall", "Lobby"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");  // not a terminal: no progress bar

    // The window's request: the zones in the server's order, this machine's address.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, "LISTZONES");
    EXPECT_EQ(requests[1].command, "SENDPAGE");
    EXPECT_NE(requests[1].text.find("<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\""), std::string::npos);
    EXPECT_TRUE(requests[1].text.ends_with("\"></PARAMETERS><ZONE NAME=\"Lobby\"></ZONE><ZONE NAME=\"Hall\"></ZONE></HXAPPCLIENT>"))
        << requests[1].text;

    // Every frame whole, in order, byte for byte (behind the RTP header when the reply asks for it).
    SettleDatagrams(server);
    const auto datagrams = PageDatagrams(server);
    ASSERT_EQ(datagrams.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
      const std::string& d = datagrams[static_cast<std::size_t>(i)].bytes;
      ASSERT_EQ(d.size(), c.header + 417) << i;
      EXPECT_EQ(d.substr(c.header), bytes.substr(static_cast<std::size_t>(i) * 417, 417)) << i;
      if (c.rtp) {
        EXPECT_EQ(static_cast<uint8_t>(d[1]), i == 0 ? 0x8E : 0x0E) << i;
      }
    }
    // Paced on an absolute schedule: the last frame leaves once the others have played, so it follows
    // the first by (frames - 1) frame times, within one frame time (a late wake-up is not carried on).
    const double span_ms =
        std::chrono::duration<double, std::milli>(datagrams.back().arrival - datagrams.front().arrival).count();
    EXPECT_NEAR(span_ms, (kFrames - 1) * Mp3FrameMs(), Mp3FrameMs());
  }
}

// Whatever stops a page before it starts: the server is not asked for it, or no audio follows the answer.
TEST_F(PageSend, NothingIsSentForAnUnknownZoneABadFileOrABusyServer) {
  const auto page = File(40);
  const auto not_audio = runner.Folder() / "notes.txt";
  WriteFileBytes(not_audio, std::string(20000, 'x'));
  const auto folder = runner.Folder() / "folder.mp3";
  std::filesystem::create_directories(folder);
  const auto pipe = runner.Folder() / "pipe.mp3";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool busy;
    int status;
    const char* says;
    bool asked;  // SENDPAGE went out
  };
  const Case cases[] = {
      {"unknown zone", Send(page, {"Lobby", "lobby", "Gym"}), false, 1, "unknown zones: \"lobby\", \"Gym\"", false},
      {"missing file", Send(runner.Folder() / "none.mp3", {"Lobby"}), false, 1, "file does not exist: ", false},
      {"not MPEG audio", Send(not_audio, {"Lobby"}), false, 1, "file is not MPEG audio: ", false},
      {"a folder", Send(folder, {"Lobby"}), false, 1, "file is a folder: ", false},
      {"a device", Send("/dev/null", {"Lobby"}), false, 1, "file is not a regular file: /dev/null", false},
      {"a pipe", Send(pipe, {"Lobby"}), false, 1, "file is not a regular file: ", false},
      {"no file", Send("", {"Lobby"}), false, 1, "no file given", false},
      {"busy", Send(page, {"Lobby"}), true, 4,
       "Another page is currently being sent. Please wait and retry in a few seconds.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.SetBusy(c.busy);
    server.ClearRequests();
    server.ClearDatagrams();
    const PageRun run = runner.Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(SentAPage(), c.asked);
    EXPECT_EQ(SettleDatagrams(server), 0u);
  }
  // The system's own reason for a file that is there but cannot be read (root reads every file).
  if (geteuid() != 0) {
    std::filesystem::permissions(page, std::filesystem::perms::none);
    const PageRun run = runner.Run(Send(page, {"Lobby"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read " + page.string() + ": Permission denied"), std::string::npos) << run.err;
  }
}

// The sender sends over IPv4 only: a server reached over IPv6 that has no IPv4 address is refused before
// the page is asked for, rather than granted a page that could not then be sent.
TEST_F(PageSend, APageToAServerWithoutAnIpv4AddressIsRefusedBeforeItIsAskedFor) {
  ServerConfig v6 = SiteConfig();
  v6.bind_address = "::1";
  std::unique_ptr<PagingServer> own;
  try {
    own = std::make_unique<PagingServer>(v6);
  } catch (const std::system_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::vector<std::string> server = {"--server", "::1", "--port", std::to_string(own->TcpPort()), "--udp-port",
                                           std::to_string(own->UdpPort())};
  PageRun run = runner.Run(server + std::vector<std::string>{"zones"});
  EXPECT_EQ(run.status, 0) << run.err;  // the commands work over IPv6
  EXPECT_EQ(run.out, "Lobby\nCar Park\nHall\n");
  run = runner.Run(server + std::vector<std::string>{"send", File(20).string(), "Lobby"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pages go over IPv4 only"), std::string::npos) << run.err;
  for (const auto& r : own->Requests()) EXPECT_NE(r.command, "SENDPAGE");
}

TEST_F(PageSend, AReplyThatDoesNotSayHowToSendIsAFailedSend) {
  ServerConfig odd = SiteConfig();
  odd.page_rtp_text = "maybe";
  PagingServer own(odd);
  const PageRun run = runner.Run(PageRunner::With(own, {"send", File(20).string(), "Lobby"}));
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("not understood"), std::string::npos) << run.err;
  EXPECT_EQ(SettleDatagrams(own), 0u);
}

// The program is held still (SIGSTOP) so that the count of datagrams at the signal is exact; then it
// gets the signal and runs on. Its sender is late by then and would send the missed frames at once,
// so only the halt the signal handler sets keeps them in: at most the one frame whose send had already
// begun when the program was held may follow.
TEST_F(PageSend, StopSignalsEndThePageAtOnce) {
  constexpr int kFrames = 400;  // 10.4 s
  struct Case {
    int sig;
    int status;
    const char* says;
  } cases[] = {{SIGINT, 130, "page stopped by SIGINT"}, {SIGTERM, 143, "page stopped by SIGTERM"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    server.ClearDatagrams();
    auto child = runner.Start(Send(File(kFrames), {"Lobby"}));
    ASSERT_TRUE(server.WaitForDatagrams(20, std::chrono::seconds(15)));
    // Stopped a while, the sender is behind its schedule and would send the late frames at once on
    // waking. The signal is aimed at the sending thread itself, so it is handled there before that thread
    // runs on (aimed at the process, any thread may take it and the sender could race it).
    child->Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t at_signal = SettleDatagrams(server);
    const std::optional<pid_t> sender = ThreadNamed(child->Pid(), "hx-page-file");
    ASSERT_TRUE(sender.has_value()) << "no thread sends the page";
    ASSERT_EQ(0, static_cast<int>(syscall(SYS_tgkill, child->Pid(), *sender, c.sig)));
    child->Signal(SIGCONT);
    EXPECT_EQ(child->WaitExit(std::chrono::seconds(10)), c.status);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t after = SettleDatagrams(server);
    EXPECT_LE(after, at_signal + 1) << "sent after the signal: " << after - at_signal;
    EXPECT_LT(after, static_cast<std::size_t>(kFrames));
    EXPECT_NE(runner.Err().find(c.says), std::string::npos) << runner.Err();
  }
}

// Ctrl+C as a terminal sends it: to the process, where any of its threads (the sender's, the connection
// reader's, the main one) may take it.
TEST_F(PageSend, CtrlCToTheProcessEndsThePageAndTheRun) {
  constexpr int kFrames = 400;  // 10.4 s
  auto child = runner.Start(Send(File(kFrames), {"Lobby"}));
  ASSERT_TRUE(server.WaitForDatagrams(20, std::chrono::seconds(15)));
  const auto signalled = std::chrono::steady_clock::now();
  child->Signal(SIGINT);
  EXPECT_EQ(child->WaitExit(std::chrono::seconds(10)), 130);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  EXPECT_EQ(runner.Err(), "halvorix-page: page stopped by SIGINT\n");
  const std::size_t at_end = SettleDatagrams(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(SettleDatagrams(server), at_end) << "a datagram after the end of the run";
  EXPECT_LT(at_end, static_cast<std::size_t>(kFrames));
  // The frame whose send had begun may follow the signal; one more may be stamped late by the server's
  // own thread. A page that went on would show dozens.
  std::size_t after = 0;
  for (const auto& d : PageDatagrams(server)) after += d.arrival > signalled ? 1 : 0;
  EXPECT_LE(after, 2u);
}

TEST_F(PageSend, ShowsProgressOnATerminalUnlessQuiet) {
  if (!OnPath("script")) GTEST_SKIP() << "script(1) is not installed";
  const auto file = File(80);  // 2.09 s
  PageRun run = runner.RunOnTerminal(Send(file, {"Lobby"}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("[##############################] 0:02 / 0:02"), std::string::npos) << run.out;
  run = runner.RunOnTerminal(Send(file, {"Lobby", "--quiet"}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace hxtest
