// The single-instance guard: a per-session lock (one copy per desktop session) and a global lock seen by
// every account, both advisory flock locks on lock files that the system releases when the process ends.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"

namespace hx {

class InstanceGuardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InstanceLockPaths {
  std::string session;  // in $XDG_RUNTIME_DIR, else a per-account name in /tmp
  std::string global;   // in /tmp, or in $HX_GLOBAL_LOCK_DIR when set
};

// The lock files of the program named `name` for this process's environment. HX_GLOBAL_LOCK_DIR moves the
// global lock (test harnesses and sandboxes run copies side by side with it).
InstanceLockPaths DefaultInstanceLockPaths(const std::string& name);

class TSingleInstance {
 public:
  explicit TSingleInstance(InstanceLockPaths paths);
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when another copy runs in this session. Otherwise this object holds the session lock from now on,
  // until it goes. Throws InstanceGuardError when the session's lock file cannot be opened at all.
  bool CheckAppAlreadyRunning();
  // Takes the global lock. False when a copy of another account holds it, or when its lock file cannot be
  // opened (another account's file that denies access).
  bool AcquireGlobal();
  void ReleaseGlobal() noexcept;
  bool HoldsGlobal() const noexcept { return static_cast<bool>(global_); }

 private:
  InstanceLockPaths paths_;
  UniqueFd session_;
  UniqueFd global_;
};

}  // namespace hx
