// Free space by statvfs; whole-file replacement by a temporary file and rename (see file_space.h).
#include "platform/file_space.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/fd_io.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace hx {
namespace {

constexpr std::string_view kTemporaryPrefix = ".hx-save-";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ".hx-save-<digits>-<digits>.tmp", exactly as ReplaceFileContents names its temporary files.
bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const auto dash = name.find('-');
  return dash != std::string_view::npos && AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1));
}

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
  const std::string temporary = FolderOf(path) + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) +
                                "-" + std::to_string(++serial) + std::string(kTemporarySuffix);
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

std::size_t RemoveReplacementLeftovers(const std::string& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // Bounded by the folder's entries; a folder that cannot be read leaves nothing to do.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    if (!IsTemporaryName(entry.path().filename().string())) continue;
    // Only plain files: a link or a folder of that name is nothing this program made.
    std::error_code type_ec;
    if (entry.symlink_status(type_ec).type() != std::filesystem::file_type::regular) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace hx
