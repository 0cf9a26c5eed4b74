// The single-instance guard over flock: a lock belongs to one open file description at a time and is
// dropped by the system when its holder ends, so a crashed copy never blocks the next start.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hx {
namespace {

std::string EnvDir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Opens an existing lock file for reading only, so that a file made by another account can still be
// locked; creates it (open to every account) when it is missing. Never follows a planted symlink.
UniqueFd OpenLockFile(const std::string& path, mode_t mode) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return MakeUniqueFd(fd);
    if (errno != ENOENT) return UniqueFd();
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      // The umask would otherwise keep other accounts from opening the global file.
      ::fchmod(fd, mode);
      return MakeUniqueFd(fd);
    }
    if (errno != EEXIST) return UniqueFd();  // EEXIST: another copy created it just now; open that one
  }
  return UniqueFd();
}

// True when the lock was taken; false when another open file holds it.
bool TryLock(const UniqueFd& fd) {
  int rc;
  do {
    rc = ::flock(fd.get().fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

InstanceLockPaths DefaultInstanceLockPaths(const std::string& name) {
  InstanceLockPaths paths;
  const std::string runtime = EnvDir("XDG_RUNTIME_DIR");
  // Without a runtime folder the account's number keeps the name per account in the shared /tmp.
  paths.session = runtime.empty() ? "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock"
                                  : runtime + "/" + name + ".lock";
  std::string global_dir = EnvDir("HX_GLOBAL_LOCK_DIR");
  if (global_dir.empty()) global_dir = "/tmp";
  paths.global = global_dir + "/" + name + "-global.lock";
  return paths;
}

TSingleInstance::TSingleInstance(InstanceLockPaths paths) : paths_(std::move(paths)) {}

bool TSingleInstance::CheckAppAlreadyRunning() {
  if (session_) return false;
  UniqueFd fd = OpenLockFile(paths_.session, 0600);
  if (!fd) {
    throw InstanceGuardError("CheckAppAlreadyRunning: can't open lock file " + paths_.session + ": " +
                             std::strerror(errno));
  }
  if (!TryLock(fd)) {
    if (errno == EWOULDBLOCK) return true;
    throw InstanceGuardError("CheckAppAlreadyRunning: can't lock " + paths_.session + ": " + std::strerror(errno));
  }
  session_ = std::move(fd);
  return false;
}

bool TSingleInstance::AcquireGlobal() {
  if (global_) return true;
  UniqueFd fd = OpenLockFile(paths_.global, 0666);
  if (!fd || !TryLock(fd)) return false;
  global_ = std::move(fd);
  return true;
}

void TSingleInstance::ReleaseGlobal() noexcept { global_.reset(); }

}  // namespace hx
