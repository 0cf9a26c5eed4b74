// An object of static storage that is built on first use and never destroyed: for what a thread that
// was let go may still touch while the process ends, after the exit handlers have run.
#pragma once

#include <new>
#include <utility>

namespace hx {

// Held in place, never on the heap: a leak checker sees it as part of the static storage. Declare it
// function-local and static (`static NoDestructor<T> x;`), so that it is built thread-safely on first
// use; its T's destructor never runs, so no exit handler can pull it away from under a running thread.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  // Trivial: nothing is registered with the exit handlers for it.
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace hx
