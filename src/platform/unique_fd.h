// A file or socket descriptor owned by a unique_ptr: closed exactly once, when its owner goes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <memory>

namespace hx {

// The "pointer" a unique_ptr holds: a descriptor, -1 standing for none.
struct FdHandle {
  int fd = -1;
  FdHandle() = default;
  FdHandle(std::nullptr_t) {}
  explicit FdHandle(int f) : fd(f) {}
  explicit operator bool() const { return fd >= 0; }
  friend bool operator==(FdHandle a, FdHandle b) { return a.fd == b.fd; }
};

struct FdCloser {
  using pointer = FdHandle;
  void operator()(FdHandle h) const { ::close(h.fd); }
};

using UniqueFd = std::unique_ptr<FdHandle, FdCloser>;

inline UniqueFd MakeUniqueFd(int fd) { return UniqueFd(FdHandle(fd)); }

}  // namespace hx
