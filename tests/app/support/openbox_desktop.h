// Xvfb with openbox framing its windows, for the tests of the real window under a window manager, and
// the X tools (xprop, xwininfo) run against that display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/support/x_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hxtest {

class OpenboxDesktop {
 public:
  // Starts Xvfb and openbox and waits until openbox manages the display; throws std::runtime_error.
  OpenboxDesktop();

  XServer& X() { return *x_; }
  const XServer& X() const { return *x_; }
  const std::string& Display() const { return x_->Display(); }
  std::map<std::string, std::optional<std::string>> Env() const;
  // A tool run on this display: its status and output; and its output alone, empty when it fails.
  RunResult Tool(const std::vector<std::string>& argv) const;
  std::string Run(const std::vector<std::string>& argv) const;
  std::string Xprop(std::vector<std::string> args) const;
  struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  // The frame extents the window manager announces for a client window; none before it has framed it.
  std::optional<Extents> FrameExtents(const std::string& id) const;
  // Polls `done` every 100 ms for up to 20 s.
  static bool WaitFor(const std::function<bool()>& done);

 private:
  TempDir scratch_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<ChildProcess> wm_;
};

}  // namespace hxtest
