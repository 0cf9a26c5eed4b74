// The tests' private session and accessibility bus (see accessibility_bus.h).
#include "support/accessibility_bus.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace hxtest {
namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";

// Runs `script` under sh on the bus until it succeeds (up to about ten seconds).
bool UntilSucceeds(const std::string& script, const std::map<std::string, std::optional<std::string>>& env) {
  const RunResult r = RunProgram({"sh", "-c", "for i in $(seq 100); do " + script + " && exit 0; sleep 0.1; done; exit 1"},
                                 env, "/dev/null", std::chrono::seconds(20));
  return r.status && *r.status == 0;
}

}  // namespace

bool AccessibilityBusInstalled() {
  if (::access(kLauncher, X_OK) != 0 || ::access(kAtspiPython, X_OK) != 0) return false;
  if (!OnPath("dbus-daemon") || !OnPath("dbus-send")) return false;
  const RunResult r = RunProgram({kAtspiPython, "-c", "import pyatspi"}, {}, "/dev/null", std::chrono::seconds(20));
  return r.status && *r.status == 0;
}

AccessibilityBus::AccessibilityBus(const std::filesystem::path& socket, const std::string& display)
    : address_("unix:path=" + socket.string()), display_(display) {
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + address_},
      std::map<std::string, std::optional<std::string>>{}, "/dev/null", 0);
  try {
    if (!UntilSucceeds("dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping", Env())) {
      throw std::runtime_error("the test's session bus never came up");
    }
    launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{kLauncher, "--launch-immediately"}, Env(),
                                               "/dev/null", daemon_->Pid());
    // Until the launcher owns its name, a client's question would make the bus start a second launcher.
    if (!UntilSucceeds("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                       "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'",
                       Env())) {
      throw std::runtime_error("the accessibility bus never came up");
    }
  } catch (...) {
    End();
    throw;
  }
}

AccessibilityBus::~AccessibilityBus() { End(); }

std::map<std::string, std::optional<std::string>> AccessibilityBus::Env() const {
  std::map<std::string, std::optional<std::string>> env{{"DBUS_SESSION_BUS_ADDRESS", address_}};
  if (!display_.empty()) env["DISPLAY"] = display_;
  return env;
}

void AccessibilityBus::End() {
  if (!daemon_) return;
  // The launcher does not end the bus daemon it started, and the registry has left its parent:
  // the whole group goes, politely first, then by force.
  daemon_->SignalGroup(SIGTERM);
  if (launcher_) launcher_->WaitExit(std::chrono::seconds(5));
  daemon_->WaitExit(std::chrono::seconds(5));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Members that are not our children are reaped by whoever adopted them; until then they still count.
  while (::kill(-daemon_->Pid(), 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  daemon_->SignalGroup(SIGKILL);
  launcher_.reset();
  daemon_.reset();
}

}  // namespace hxtest
