// Standard output of halvorix-page (see page_output.h).
#include "cli/page_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/page_failure.h"

namespace hx::page {

void GuardStandardDescriptors() noexcept {
  const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as the lower ones are open by now.
    const int stand_in = open("/dev/null", modes[fd]);
    if (stand_in >= 0 && stand_in != fd) close(stand_in);
  }
}

void WriteOut(const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int err = written < 0 ? errno : EIO;
      throw PageFailure(kLocalFailure, std::string("cannot write to standard output: ") + std::strerror(err));
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace hx::page
