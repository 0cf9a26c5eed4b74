// A bare station for testing the stand-in server: a raw POSIX TCP socket on 127.0.0.1 with bounded reads,
// plus reading a received document by position. No station code is involved.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hxtest {

using namespace std::chrono_literals;

class StationSocket {
 public:
  explicit StationSocket(uint16_t port);  // throws std::runtime_error when it cannot connect
  ~StationSocket();
  StationSocket(const StationSocket&) = delete;
  StationSocket& operator=(const StationSocket&) = delete;

  void SendRaw(std::string_view bytes);
  void SendFrame(std::string_view bytes);  // 4-byte big-endian count, then the bytes as they are

  // Exactly n bytes, or nullopt when they do not all arrive in time or the server closes first.
  std::optional<std::string> ReadExact(std::size_t n, std::chrono::milliseconds timeout = 5s);
  // One frame's payload bytes.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout = 5s);
  // True when the server closes the connection within the time-out (pending bytes are skipped).
  bool WaitClosed(std::chrono::milliseconds timeout = 5s);
  // True when not a single byte arrives during `quiet`.
  bool Silent(std::chrono::milliseconds quiet);

 private:
  int fd_ = -1;
};

// Polls `done` until it holds or the time-out passes; returns its last value.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The exact fixed-text request of a command without parameters (as a station writes it).
std::string FixedRequest(std::string_view object, std::string_view command);

// Reads a document (1252 bytes) by position: child i of the root, attribute j of that child, or the
// child's text. Empty text for an attribute position past the last; "<missing>" for a missing child.
class Positions {
 public:
  explicit Positions(std::string_view bytes_1252);
  bool Ok() const { return ok_; }
  std::string Root() const { return root_; }
  std::size_t ChildCount() const { return children_.size(); }
  std::size_t AttrCount(std::size_t child) const;
  std::string Attr(std::size_t child, std::size_t attr) const;
  std::string Text(std::size_t child) const;

 private:
  struct Child {
    std::vector<std::string> attrs;
    std::string text;
  };
  bool ok_ = false;
  std::string root_;
  std::vector<Child> children_;
};

}  // namespace hxtest
