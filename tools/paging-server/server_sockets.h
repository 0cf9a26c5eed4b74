// Socket pieces of the stand-in server: an owned descriptor, a wake-up event, binding, and a bounded send.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace hxtest::net {

// Owns one file descriptor; closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// An eventfd that wakes a thread blocked in poll(); level-triggered until drained.
class WakeEvent {
 public:
  WakeEvent();  // throws std::system_error
  int Fd() const { return fd_.Get(); }
  void Signal();
  void Drain();

 private:
  UniqueFd fd_;
};

// A non-blocking socket of `type` (SOCK_STREAM listening, or SOCK_DGRAM) bound to address:port.
// Throws std::system_error naming what failed.
UniqueFd BindSocket(const std::string& address, uint16_t port, int type);
uint16_t LocalPort(int fd);
// "address:port" ("[address]:port" for IPv6) of a peer, in numbers.
std::string AddressText(const sockaddr_storage& address, socklen_t size);

// Sends every byte (MSG_NOSIGNAL) on a non-blocking socket, waiting for room in short slices that
// re-check `stop`; false on error, on stop, or when no progress is possible within `timeout`.
bool SendAll(int fd, std::string_view bytes, const std::atomic<bool>& stop, std::chrono::milliseconds timeout);

}  // namespace hxtest::net
