// Xvfb, trayer and xwininfo for the tests (see x_server.h).
#include "app/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

namespace hxtest {
namespace {

// The environment every X tool here runs with: this server's display, and XAUTHORITY with no
// value.
std::map<std::string, std::optional<std::string>> XEnv(const std::string& display) {
  return {{"DISPLAY", display}, {"XAUTHORITY", std::nullopt}};
}

}  // namespace

bool XvfbInstalled() { return OnPath("Xvfb"); }

// Xvfb picks a free display itself with -displayfd, so parallel test runs do not collide on a
// fixed number. -noreset keeps the server from resetting when its last client disconnects between
// tools.
XServer::XServer() {
  // Xvfb writes the display number it took into the descriptor it is given, then a line feed.
  int fds[2];
  // Both ends are close-on-exec, so no other child started meanwhile inherits them.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // F_DUPFD gives the lowest free descriptor at or above 100, and the copy does not carry
  // FD_CLOEXEC. Only this copy survives into Xvfb, whose number goes into its arguments.
  const int write_end = ::fcntl(fds[1], F_DUPFD, 100);  // a copy without close-on-exec, for Xvfb
  ::close(fds[1]);
  xvfb_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"},
      std::map<std::string, std::optional<std::string>>{}, (dir_.path() / "xvfb.out").string());
  ::close(write_end);

  // The parent has closed its write end, so if Xvfb exits without writing, read returns 0 and the
  // loop ends early instead of waiting 20 s. For example, Xvfb writes "3\n", which becomes ":3".
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    // Each poll waits at most for the time left. A timeout (0) or an error (-1) ends the loop.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (::read(fds[0], &c, 1) != 1) break;
    number += c;
  }
  ::close(fds[0]);
  // Without a closing line feed, the number may be partial, so it is not used.
  if (number.empty() || number.back() != '\n') {
    throw std::runtime_error("Xvfb named no display: " + xvfb_->Output());
  }
  number.pop_back();
  display_ = ":" + number;
}

XServer::~XServer() {
  // trayer, a client of this display, ends before the server does.
  trayer_.reset();
  if (xvfb_) {
    // Xvfb gets SIGTERM and is waited on for up to 5 s.
    xvfb_->Signal(SIGTERM);
    xvfb_->WaitExit(std::chrono::seconds(5));
  }
}

// A second call replaces the earlier trayer, whose ChildProcess is destroyed by the assignment.
void XServer::StartTrayHost() {
  trayer_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                               "32", "--SetDockType", "true", "--transparent", "false"},
      XEnv(display_), (dir_.path() / "trayer.out").string());
}

std::optional<XServer::WindowInfo> XServer::FindWindow(const std::string& name) const {
  // FindWindow, FindClientWindow and IsViewable share one output file. It is unlinked after each
  // run so outputs do not pile up.
  const RunResult r = RunProgram({"xwininfo", "-display", display_, "-name", name}, XEnv(display_),
                                 (dir_.path() / "xwininfo.out").string(), std::chrono::seconds(10));
  ::unlink((dir_.path() / "xwininfo.out").c_str());
  // xwininfo fails when no window has this name, which gives none.
  if (!r.status || *r.status != 0) return std::nullopt;
  WindowInfo info;
  const std::string marker = "Window id: ";
  const std::size_t at = r.output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  // The id is the first token after the marker, such as "0x400001", which ends at the following
  // space.
  std::istringstream(r.output.substr(at + marker.size())) >> info.id;
  // xwininfo's map state is IsUnmapped, IsUnviewable or IsViewable, and only the last counts.
  info.viewable = r.output.find("Map State: IsViewable") != std::string::npos;
  return info;
}

std::optional<std::string> XServer::FindClientWindow(const std::string& name, const std::string& res_name,
                                                     int min_width) const {
  const RunResult r = RunProgram({"xwininfo", "-display", display_, "-root", "-tree"}, XEnv(display_),
                                 (dir_.path() / "xwininfo.out").string(), std::chrono::seconds(10));
  ::unlink((dir_.path() / "xwininfo.out").c_str());
  if (!r.status || *r.status != 0) return std::nullopt;
  // A line of the tree: `0x... "name": ("res_name" "class")  WxH+x+y  +X+Y`.
  const std::string key = "\"" + name + "\": (\"" + res_name + "\"";
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::string id;
    std::istringstream(line) >> id;
    int width = 0;
    // On a line like `0x1a00003 "N": ("r" "c")  377x350+0+25  +206+175`, the text after ')' reads
    // 377 and stops at 'x'. If the parse fails, width becomes 0, which passes only a min_width of
    // 0. The first matching line in tree order wins.
    std::istringstream(line.substr(line.find(')', at) + 1)) >> width;
    if (width >= min_width) return id;
  }
  return std::nullopt;
}

bool XServer::IsViewable(const std::string& id) const {
  const RunResult r = RunProgram({"xwininfo", "-display", display_, "-id", id}, XEnv(display_),
                                 (dir_.path() / "xwininfo.out").string(), std::chrono::seconds(10));
  ::unlink((dir_.path() / "xwininfo.out").c_str());
  // The status is not checked: failed output lacks the marker and gives false.
  return r.output.find("Map State: IsViewable") != std::string::npos;
}

std::string XServer::WindowState(const std::string& id) const {
  const RunResult r = RunProgram({"xprop", "-display", display_, "-id", id, "WM_STATE"}, XEnv(display_),
                                 (dir_.path() / "xprop.out").string(), std::chrono::seconds(10));
  ::unlink((dir_.path() / "xprop.out").c_str());
  const std::string marker = "window state: ";
  const std::size_t at = r.output.find(marker);
  if (at == std::string::npos) return {};
  std::string state;
  std::istringstream(r.output.substr(at + marker.size())) >> state;
  // A Withdrawn state and a missing WM_STATE both give an empty string.
  return state == "Withdrawn" ? std::string() : state;
}

bool XServer::WaitViewable(const std::string& name, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // FindWindow runs before the deadline check, so even a zero timeout looks once. After that it
  // polls every 100 ms.
  for (;;) {
    const std::optional<WindowInfo> info = FindWindow(name);
    if (info && info->viewable) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool XServer::SaveWindowPicture(const std::string& id, const std::string& png_path) const {
  // ImageMagick's import grabs the window into png_path, with a 30 s limit.
  const RunResult r = RunProgram({"import", "-display", display_, "-window", id, png_path}, XEnv(display_),
                                 (dir_.path() / "import.out").string(), std::chrono::seconds(30));
  // Only the exit status is checked; the file is not checked.
  return r.status && *r.status == 0;
}

}  // namespace hxtest
