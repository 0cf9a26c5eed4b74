// The paging-server program run as a process with the demo configuration: it prints its ports, answers
// from the configuration, prints a line per page a real sender sends it, and ends on "quit" or SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/station_socket.h"
#ifdef HX_PAGE_EXE
#include "audio/support/audio_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#endif

extern char** environ;

namespace hxtest {
namespace {

using Clock = std::chrono::steady_clock;

// The program with pipes on its stdin and stdout; killed and reaped if the test leaves it running.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> storage = {HX_PAGING_SERVER_EXE};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Program() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stdin_);
    close(stdout_);
  }

  bool Running() const { return pid_ > 0; }
  void Say(const std::string& line) { [[maybe_unused]] const ssize_t n = write(stdin_, line.data(), line.size()); }
  void Signal(int sig) { kill(pid_, sig); }

  // The next line of stdout, without its line feed.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{stdout_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buffer[256];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The exit code once the program has ended within the time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!exit_code_ && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string pending_;
  std::optional<int> exit_code_;
};

// Reads "tcp-port N" and "udp-port N"; 0 for a port not printed.
std::pair<uint16_t, uint16_t> ReadPorts(Program& program) {
  uint16_t tcp = 0, udp = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string line = program.ReadLine().value_or("");
    if (line.rfind("tcp-port ", 0) == 0) tcp = static_cast<uint16_t>(std::stoi(line.substr(9)));
    if (line.rfind("udp-port ", 0) == 0) udp = static_cast<uint16_t>(std::stoi(line.substr(9)));
  }
  return {tcp, udp};
}

TEST(PagingServerProgram, ServesTheDemoConfigurationUntilQuit) {
  Program program({"--config", HX_PAGING_SERVER_DEMO_CONF});
  ASSERT_TRUE(program.Running());
  const auto [tcp, udp] = ReadPorts(program);
  ASSERT_NE(tcp, 0);
  EXPECT_NE(udp, 0);

  StationSocket station(tcp);
  EXPECT_EQ(Positions(station.ReadFrame().value_or("")).Attr(2, 3), "MP3");
  station.SendFrame(FixedRequest("PAGING", "LISTZONES"));
  const Positions zones(station.ReadFrame().value_or(""));
  ASSERT_EQ(zones.Text(2), "5");
  const char* names[] = {"Lobby", "Yard", "Office", "Hall", "Gym"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(zones.Attr(3 + i, 1), names[i]);

  // The icon path is taken relative to the configuration file.
  station.SendFrame(
      "<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"PAGING\"/><HXCOMMAND NAME=\"GETEMERGENCYALERTICON\"/>"
      "<PARAMETERS CAPTION=\"Fire\"/></HXAPPCLIENT>\n");
  const std::string size = Positions(station.ReadFrame().value_or("")).Attr(2, 0);
  ASSERT_FALSE(size.empty());
  const auto icon = station.ReadExact(std::stoul(size));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->substr(0, 2), "BM");

  program.Say("enable\n");
  EXPECT_EQ(Positions(station.ReadFrame().value_or("")).Attr(1, 0), "ENABLENOTIFICATION");
  program.Say("quit\n");
  EXPECT_EQ(program.WaitExit(), 0);
}

#ifdef HX_PAGE_EXE
// A file page as halvorix-page sends it (the station's file sender): the server names the page's zones and
// the format of its reply when the page is asked for, and the datagrams and bytes once its audio stops; a
// page refused as busy gets a line too.
TEST(PagingServerProgram, PrintsALinePerPageItReceives) {
  Program program({"--config", HX_PAGING_SERVER_DEMO_CONF});
  ASSERT_TRUE(program.Running());
  const auto [tcp, udp] = ReadPorts(program);
  ASSERT_NE(tcp, 0);
  TempDir dir;
  constexpr int kFrames = 30;  // 0.78 s of play time
  const std::string frames = UnpaddedMp3Frames(kFrames);
  const auto file = dir.path() / "page.mp3";
  WriteFileBytes(file, frames);
  const auto send = [&, tcp = tcp, udp = udp] {
    return RunProgram({HX_PAGE_EXE, "--server", "127.0.0.1", "--port", std::to_string(tcp), "--udp-port",
                       std::to_string(udp), "--quiet", "send", file.string(), "Yard", "Lobby"},
                      {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", dir.path().string()}},
                      (dir.path() / "page.out").string(), 30s);
  };

  const RunResult sent = send();
  ASSERT_EQ(sent.status, 0) << sent.output;
  // The zones as the request named them (the server's order), the demo's reply: ULAW with RTP.
  EXPECT_EQ(program.ReadLine(), "page 1 to \"Lobby\", \"Yard\": format ULAW with RTP");
  // One datagram a frame, each behind its 16-byte RTP header.
  EXPECT_EQ(program.ReadLine(15s), "page 1 ended: " + std::to_string(kFrames) + " datagrams, " +
                                        std::to_string(frames.size() + 16 * kFrames) + " bytes");

  program.Say("busy on\n");
  EXPECT_EQ(send().status, 4);
  EXPECT_EQ(program.ReadLine(), "page refused, busy: \"Lobby\", \"Yard\"");
  program.Say("quit\n");
  EXPECT_EQ(program.WaitExit(), 0);
}
#endif

TEST(PagingServerProgram, EndsOnSigterm) {
  Program program({"--tcp-port", "0", "--udp-port", "0"});
  ASSERT_TRUE(program.Running());
  ASSERT_NE(ReadPorts(program).first, 0);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(), 0);
}

TEST(PagingServerProgram, RefusesAConfigurationItCannotRead) {
  Program program({"--config", "/nonexistent/paging.conf"});
  ASSERT_TRUE(program.Running());
  EXPECT_EQ(program.WaitExit(), 2);
}

}  // namespace
}  // namespace hxtest
