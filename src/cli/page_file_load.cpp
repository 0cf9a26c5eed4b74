// A page's file, read once (see page_file_load.h).
#include "cli/page_file_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/page_failure.h"
#include "platform/unique_fd.h"

namespace hx::page {
namespace {

PageFailure CannotRead(const std::string& path, int err) {
  if (err == ENOENT) return PageFailure(kUsage, "file does not exist: " + path);
  return PageFailure(kUsage, "cannot read " + path + ": " + std::strerror(err));
}

}  // namespace

PageFile LoadPageFile(const std::string& path) {
  if (path.empty()) throw PageFailure(kUsage, "no file given");
  // Asked about before it is opened (opening a pipe with no writer would wait for one), and again once
  // open, so that the answer is about the file that is read.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw CannotRead(path, errno);
  if (S_ISDIR(st.st_mode)) throw PageFailure(kUsage, "file is a folder: " + path);
  if (!S_ISREG(st.st_mode)) throw PageFailure(kUsage, "file is not a regular file: " + path);
  const UniqueFd fd = MakeUniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) throw CannotRead(path, errno);
  if (fstat(fd.get().fd, &st) != 0) throw CannotRead(path, errno);
  if (!S_ISREG(st.st_mode)) throw PageFailure(kUsage, "file is not a regular file: " + path);

  auto bytes = std::make_shared<std::vector<uint8_t>>();
  bytes->reserve(static_cast<std::size_t>(st.st_size));
  std::vector<uint8_t> block(std::size_t{1} << 16);
  for (;;) {
    const ssize_t got = read(fd.get().fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CannotRead(path, errno);
    if (got == 0) break;
    bytes->insert(bytes->end(), block.begin(), block.begin() + got);
  }
  // The sender sends MPEG audio frames only; any other file would take the zones and stay silent.
  if (!PageBytesHoldMpegAudio(*bytes)) throw PageFailure(kUsage, "file is not MPEG audio: " + path);
  PageFile file;
  file.path = path;
  file.frames = WalkPageFrames(*bytes);
  file.bytes = std::move(bytes);
  return file;
}

}  // namespace hx::page
