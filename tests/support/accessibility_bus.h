// A private D-Bus session with the accessibility bus (AT-SPI) launched on it, for tests that drive a real
// window from outside as a screen reader would; every daemon it starts is ended with it.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace hxtest {

// The Python that has Debian's pyatspi (a python3 first on PATH may be another one).
inline constexpr const char* kAtspiPython = "/usr/bin/python3";

// True when dbus-daemon, dbus-send, the accessibility bus launcher and pyatspi are installed; the
// accessibility tests skip otherwise (scripts/install-deps --tests installs them).
bool AccessibilityBusInstalled();

// Usage:
//   AccessibilityBus bus(dir.path() / "bus", x.Display());
//   ... start the program with bus.Env() (or DBUS_SESSION_BUS_ADDRESS=bus.Address()) and
//   QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; run kAtspiPython scripts with bus.Env() ...
// The session bus daemon, the launcher, and what they start (the accessibility bus daemon, the
// registry) share one process group of their own, which the destructor ends whole.
class AccessibilityBus {
 public:
  // Starts a session bus listening on the socket `socket` and the accessibility bus launcher on it, and
  // waits until both answer. `display` (":N", or empty) is where the launcher announces the bus too.
  // Throws std::runtime_error when either does not come up.
  AccessibilityBus(const std::filesystem::path& socket, const std::string& display = "");
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // "unix:path=<socket>", the value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return address_; }
  // DBUS_SESSION_BUS_ADDRESS, and DISPLAY when one was given: for children that talk to the bus.
  std::map<std::string, std::optional<std::string>> Env() const;

 private:
  void End();

  std::string address_;
  std::string display_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> launcher_;
};

}  // namespace hxtest
