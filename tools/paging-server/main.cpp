// paging-server: the stand-in paging server as a program. Prints "tcp-port N" and "udp-port N", then serves
// until SIGINT, SIGTERM or "quit" on stdin, printing a line per page it receives and the answers of its
// console commands.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "console_commands.h"
#include "paging_server.h"
#include "server_config.h"
#include "server_sockets.h"

namespace {

constexpr const char* kUsage =
    "usage: paging-server [--bind ADDR] [--tcp-port N] [--udp-port N] [--config FILE]\n"
    "  --bind ADDR     the address to listen on (default 127.0.0.1)\n"
    "  --tcp-port N    the command port; --udp-port N the audio port; 0 (the default) picks a free one\n"
    "  --config FILE   zones, notifications and formats (see tools/paging-server/demo.conf)\n"
    "Prints \"tcp-port N\" and \"udp-port N\" once it listens, then a line per page it receives:\n"
    "  page 1 to \"Lobby\", \"Yard\": format ULAW with RTP    the zones asked for, the format replied\n"
    "  page 1 ended: 250 datagrams, 43000 bytes          once its audio has stopped for 2 s\n"
    "  page refused, busy: \"Lobby\"                      while the console has set busy on\n"
    "Ends on SIGINT, SIGTERM or the console command quit.\n";

// stdout is shared by the server's threads (page lines) and the console: one whole line at a time.
std::mutex output_mutex;

void PrintLines(const std::string& text) {
  std::lock_guard lock(output_mutex);
  std::cout << text << std::flush;
}

bool ParsePort(const std::string& text, uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// Fills cfg from the command line; false (after saying why) when it cannot be used.
bool ParseArguments(int argc, char** argv, hxtest::ServerConfig& cfg) {
  std::string bind = cfg.bind_address, config;
  uint16_t tcp = 0, udp = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") return std::cout << kUsage << hxtest::ConsoleHelp(), false;
    if (i + 1 >= argc) return std::cerr << "missing value for " << opt << "\n" << kUsage, false;
    const std::string value = argv[++i];
    if (opt == "--bind") {
      bind = value;
    } else if (opt == "--config") {
      config = value;
    } else if (opt == "--tcp-port" || opt == "--udp-port") {
      if (!ParsePort(value, opt == "--tcp-port" ? tcp : udp)) return std::cerr << "bad port: " << value << "\n", false;
    } else {
      return std::cerr << "unknown option: " << opt << "\n" << kUsage, false;
    }
  }
  if (!config.empty()) cfg = hxtest::LoadServerConfig(config);
  cfg.bind_address = bind;
  cfg.tcp_port = tcp;
  cfg.udp_port = udp;
  cfg.record_limit = 10000;  // nobody reads the records of a long demo run
  // Flushed at once: a watcher often reads this output from a file (scripts/run) or a pipe.
  cfg.page_lines = [](const std::string& line) { PrintLines(line + "\n"); };
  return true;
}

// Serves until a signal arrives or the console says quit. stdin at its end is no reason to stop: the
// program is often started in the background with nothing on stdin.
void Serve(hxtest::PagingServer& server, int signal_fd) {
  bool console_open = true;
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {console_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      console_open = n < 0 && errno == EINTR;
      continue;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      std::ostringstream answer;
      const bool go_on = hxtest::RunConsoleCommand(server, line, answer);
      PrintLines(answer.str());
      if (!go_on) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  hxtest::ServerConfig cfg;
  try {
    if (!ParseArguments(argc, argv, cfg)) return 2;
  } catch (const hxtest::ConfigError& e) {
    std::cerr << "paging-server: " << e.what() << "\n";
    return 2;
  }
  // Blocked before the server's threads exist, so they inherit the mask and only the signalfd sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a reader of our stdout may go away first
  const hxtest::net::UniqueFd signal_fd(signalfd(-1, &signals, SFD_CLOEXEC));
  if (signal_fd.Get() < 0) {
    std::cerr << "paging-server: signalfd: " << std::strerror(errno) << "\n";
    return 1;
  }
  try {
    hxtest::PagingServer server(std::move(cfg));
    PrintLines("tcp-port " + std::to_string(server.TcpPort()) + "\nudp-port " + std::to_string(server.UdpPort()) + "\n");
    Serve(server, signal_fd.Get());
  } catch (const std::exception& e) {
    std::cerr << "paging-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
