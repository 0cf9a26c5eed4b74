// Free space by statvfs; whole-file replacement by a temporary file and rename (see file_space.h).
#include "platform/file_space.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace hx {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<TFileSystemSpace> FileSystemSpace(const std::string& folder) {
  struct statvfs sv {};
  if (::statvfs(folder.c_str(), &sv) != 0) return std::nullopt;
  const std::uint64_t unit = sv.f_frsize != 0 ? sv.f_frsize : sv.f_bsize;
  return TFileSystemSpace{static_cast<std::uint64_t>(sv.f_bavail) * unit, static_cast<std::uint64_t>(sv.f_blocks) * unit};
}

std::optional<std::string> ReplaceFileContents(const std::string& path, const std::string& bytes) {
  static std::atomic<unsigned> serial{0};
  // A short name of its own, so a target name near the file system's limit does not fail for the
  // temporary file alone.
  const std::string temporary =
      FolderOf(path) + "/.hx-save-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".tmp";
  // 0666 so that the process's umask decides, as for any other file the program creates.
  UniqueFd fd = MakeUniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return SystemErrorText(errno);
  // The temporary file goes whatever step failed; `fd` is already let go after the close.
  auto fail = [&](int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    return SystemErrorText(error);
  };
  if (!WriteAll(fd.get().fd, bytes)) return fail(errno);
  // No fsync: what is saved here is fetched again from the server at every list, so a crash costs
  // nothing, and twenty syncs would hold the window up for a tenth of a second per rebuild.
  if (::close(fd.release().fd) != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

}  // namespace hx
