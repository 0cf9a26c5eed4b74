// Writing a whole block to a descriptor, however many write calls it takes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace hx {

// False on the first failed write, with errno telling why; a short write is continued. `done` says
// how many bytes reached the descriptor, also when the write failed part-way.
inline bool WriteAll(int fd, std::string_view bytes, std::size_t& done) {
  done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  return WriteAll(fd, bytes, done);
}

}  // namespace hx
