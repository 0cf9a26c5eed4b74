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
  // The per-session lock file. Its folder must be this account's own: a real folder (not a link), owned by
  // the account and writable by nobody else. A missing folder is made with mode 0700.
  std::string session;
  // The lock file every account shares, in a folder every account can write (the sticky /tmp).
  std::string global;
  // Used in place of `session` when that file's folder cannot be made the account's own (another account
  // made it first, or planted a link there); empty: no second choice.
  std::string session_fallback;
};

// The lock files of the program named `name` for this process's environment: the session lock in
// $XDG_RUNTIME_DIR, else in the folder /tmp/<name>-<uid>; the second choice is /tmp/<name>-<uid>, else the
// account's cache folder. HX_GLOBAL_LOCK_DIR moves the global lock (test harnesses and sandboxes run copies
// side by side with it).
InstanceLockPaths DefaultInstanceLockPaths(const std::string& name);

class TSingleInstance {
 public:
  explicit TSingleInstance(InstanceLockPaths paths);
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when another copy runs in this session. Otherwise this object holds the session lock from now on,
  // until it goes. Throws InstanceGuardError when no private folder can hold the session's lock file.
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
