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
#include <filesystem>

namespace hx {
namespace {

std::string EnvDir(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Makes every missing folder on the way to `dir`, each with mode 0700; existing ones stay as they are.
bool MakeFolders(const std::string& dir) {
  for (std::size_t end = 1; end <= dir.size(); ++end) {
    if (end < dir.size() && dir[end] != '/') continue;
    if (::mkdir(dir.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Opens `dir` when it is this account's own: a real folder (a planted link is not followed) that the
// account owns. Write access that group or others have is taken away, and the lock file in it is checked
// on its own. Sets `failure` and returns no descriptor otherwise.
UniqueFd OpenPrivateFolder(const std::string& dir, std::string& failure) {
  if (!MakeFolders(dir)) {
    failure = "can't make the folder " + dir + ": " + std::strerror(errno);
    return UniqueFd();
  }
  UniqueFd fd = MakeUniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get().fd, &st) != 0) {
    failure = "can't open the folder " + dir + ": " + std::strerror(errno);
    return UniqueFd();
  }
  if (st.st_uid != ::geteuid()) {
    failure = "the folder " + dir + " belongs to another account";
    return UniqueFd();
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
      ::fchmod(fd.get().fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) != 0) {
    failure = "the folder " + dir + " is open to other accounts: " + std::strerror(errno);
    return UniqueFd();
  }
  return fd;
}

// True for an entry of the private folder that this account did not make as its lock file.
bool IsForeign(const struct stat& st) {
  return !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1;
}

// The lock file `name` in the private folder `dirfd`, made when missing. Anything else in its place (a
// link, a file of another account, a second name of some other file, a pipe) was put there while the
// folder was open to others: it is removed and the file made anew. Reading is all that flock needs.
UniqueFd OpenPrivateLockFile(int dirfd, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd = MakeUniqueFd(
        ::openat(dirfd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd) {
      struct stat st {};
      if (::fstat(fd.get().fd, &st) != 0) return UniqueFd();
      if (!IsForeign(st)) return fd;
    } else if (errno != ELOOP && errno != EACCES && errno != EPERM && errno != ENXIO) {
      return UniqueFd();
    }
    const int open_error = errno;
    if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      errno = fd ? EEXIST : open_error;
      return UniqueFd();
    }
  }
  errno = EEXIST;
  return UniqueFd();
}

UniqueFd OpenSessionLockFile(const std::string& path, std::string& failure) {
  const std::filesystem::path file(path);
  const UniqueFd dir = OpenPrivateFolder(file.parent_path().string(), failure);
  if (!dir) return UniqueFd();
  UniqueFd fd = OpenPrivateLockFile(dir.get().fd, file.filename().string());
  if (!fd) failure = "can't open the lock file " + path + ": " + std::strerror(errno);
  return fd;
}

// The lock file every account shares. An existing one is opened for reading only and without O_CREAT:
// another account's file allows no more, flock needs no more, and the system may refuse O_CREAT on
// another account's file in the sticky /tmp (fs.protected_regular). A new one is readable by every
// account, so that a copy of another account can open it and find it locked. A planted link is not
// followed; a planted pipe neither blocks nor counts as the lock file.
UniqueFd OpenSharedLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd = MakeUniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd) {
      struct stat st {};
      if (::fstat(fd.get().fd, &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
      return fd;
    }
    if (errno != ENOENT) return UniqueFd();
    fd = MakeUniqueFd(::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) {
      // The umask would otherwise keep other accounts from opening it.
      ::fchmod(fd.get().fd, 0644);
      return fd;
    }
    if (errno != EEXIST) return UniqueFd();  // EEXIST: another copy made it just now; open that one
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
  const std::string file = name + ".lock";
  // Without a runtime folder, a folder of the account's own in the shared /tmp.
  const std::string in_tmp = "/tmp/" + name + "-" + std::to_string(::geteuid()) + "/" + file;
  const std::string runtime = EnvDir("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    paths.session = runtime + "/" + file;
    paths.session_fallback = in_tmp;
  } else {
    paths.session = in_tmp;
    // Another account can make /tmp's folder first; the account's cache folder is out of its reach.
    std::string cache = EnvDir("XDG_CACHE_HOME");
    if (cache.empty() && !EnvDir("HOME").empty()) cache = EnvDir("HOME") + "/.cache";
    if (!cache.empty()) paths.session_fallback = cache + "/" + name + "/" + file;
  }
  std::string global_dir = EnvDir("HX_GLOBAL_LOCK_DIR");
  if (global_dir.empty()) global_dir = "/tmp";
  paths.global = global_dir + "/" + name + "-global.lock";
  return paths;
}

TSingleInstance::TSingleInstance(InstanceLockPaths paths) : paths_(std::move(paths)) {}

bool TSingleInstance::CheckAppAlreadyRunning() {
  if (session_) return false;
  std::string failure;
  UniqueFd fd = OpenSessionLockFile(paths_.session, failure);
  if (!fd && !paths_.session_fallback.empty()) {
    std::string second_failure;
    fd = OpenSessionLockFile(paths_.session_fallback, second_failure);
    if (!fd) failure += "; " + second_failure;
  }
  if (!fd) throw InstanceGuardError("CheckAppAlreadyRunning: " + failure);
  if (!TryLock(fd)) {
    if (errno == EWOULDBLOCK) return true;
    throw InstanceGuardError("CheckAppAlreadyRunning: can't lock " + paths_.session + ": " + std::strerror(errno));
  }
  session_ = std::move(fd);
  return false;
}

bool TSingleInstance::AcquireGlobal() {
  if (global_) return true;
  UniqueFd fd = OpenSharedLockFile(paths_.global);
  if (!fd || !TryLock(fd)) return false;
  global_ = std::move(fd);
  return true;
}

void TSingleInstance::ReleaseGlobal() noexcept { global_.reset(); }

}  // namespace hx
