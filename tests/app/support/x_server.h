// A real X server for the tests (Xvfb on a display number it picks itself), an optional tray host
// (trayer) on it, and a look at its windows through xwininfo.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hxtest {

// True when Xvfb is installed; the X tests skip otherwise.
bool XvfbInstalled();

class XServer {
 public:
  // Starts Xvfb (1024x768, 24 bits) and waits until it names its display; throws std::runtime_error.
  XServer();
  ~XServer();

  const std::string& Display() const { return display_; }  // ":N"
  // Starts trayer, a notification area, on this display.
  void StartTrayHost();

  struct WindowInfo {
    std::string id;    // "0x..."
    bool viewable = false;
  };
  // The top-level window with this exact name, if one exists.
  std::optional<WindowInfo> FindWindow(const std::string& name) const;
  // The id of a window of this name and resource name, at least `min_width` wide, anywhere in the tree
  // (a window manager's frame holds its client; a tray icon's window may carry the program's names).
  std::optional<std::string> FindClientWindow(const std::string& name, const std::string& res_name,
                                              int min_width = 0) const;
  // True when the window of this id is mapped and all its ancestors are (it can be seen).
  bool IsViewable(const std::string& id) const;
  // What the window manager says of a client window's state (WM_STATE): "Normal", "Iconic", or empty
  // for a window it does not manage (withdrawn).
  std::string WindowState(const std::string& id) const;
  // Waits until a window of this name is viewable (true) or the time is up.
  bool WaitViewable(const std::string& name, std::chrono::milliseconds timeout) const;
  // Saves the window's picture as a PNG file; true on success.
  bool SaveWindowPicture(const std::string& id, const std::string& png_path) const;

 private:
  TempDir dir_;
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> trayer_;
};

}  // namespace hxtest
