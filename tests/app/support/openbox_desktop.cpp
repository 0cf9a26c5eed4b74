// Xvfb with openbox framing its windows, and the X tools run against it.
#include "app/support/openbox_desktop.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hxtest {

// The initialiser list starts Xvfb before openbox is given its display. The members are declared
// as scratch_, x_, wm_, so they are destroyed in the reverse order: openbox is ended before its X
// server, and the scratch folder goes last.
OpenboxDesktop::OpenboxDesktop() : x_(std::make_unique<XServer>()) {
  wm_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"}, Env(),
                                       (scratch_.path() / "openbox.out").string());
  // openbox counts as managing the display once xprop shows a window id in the root's
  // _NET_SUPPORTING_WM_CHECK. Before that, xprop prints other text or fails, and Run then yields
  // an empty string.
  if (!WaitFor([&] { return Xprop({"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; })) {
    throw std::runtime_error("openbox did not start: " + wm_->Output());
  }
}

std::map<std::string, std::optional<std::string>> OpenboxDesktop::Env() const {
  return {{"DISPLAY", x_->Display()}, {"XAUTHORITY", std::nullopt}};
}

RunResult OpenboxDesktop::Tool(const std::vector<std::string>& argv) const {
  const std::filesystem::path out = scratch_.path() / "tool.out";
  RunResult r = RunProgram(argv, Env(), out.string(), std::chrono::seconds(10));
  // The file is removed after each run so that the next tool's output does not follow this one's.
  std::filesystem::remove(out);  // the output file is appended to
  return r;
}

std::string OpenboxDesktop::Run(const std::vector<std::string>& argv) const {
  const RunResult r = Tool(argv);
  // A missing status and a non-zero status both give an empty string, so callers cannot tell a
  // failed tool from one that printed nothing.
  return r.status && *r.status == 0 ? r.output : std::string();
}

std::string OpenboxDesktop::Xprop(std::vector<std::string> args) const {
  args.insert(args.begin(), {"xprop", "-display", x_->Display()});
  return Run(args);
}

std::optional<OpenboxDesktop::Extents> OpenboxDesktop::FrameExtents(const std::string& id) const {
  const std::string extents = Xprop({"-id", id, "_NET_FRAME_EXTENTS"});
  const std::size_t eq = extents.find(" = ");
  if (eq == std::string::npos) return std::nullopt;
  Extents e;
  char comma = 0;
  // For example, "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 4" leaves "1, 1, 20, 4" after " = ".
  // Each `>> comma` eats one ',', which gives left 1, right 1, top 20 and bottom 4. When the
  // property is unset, xprop prints no " = " and the result is none.
  if (!(std::istringstream(extents.substr(eq + 3)) >> e.left >> comma >> e.right >> comma >> e.top >> comma >> e.bottom)) {
    return std::nullopt;
  }
  return e;
}

// `done` is checked before the first sleep, so a condition that already holds returns at once.
bool OpenboxDesktop::WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace hxtest
