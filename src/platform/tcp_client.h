// TCP client over a POSIX socket: connect, buffered input with waits and exact reads, and one write of a
// whole block. One thread reads and (dis)connects; any thread may write. The reader's waits also end
// when its wake descriptor becomes readable, so the thread can always be stopped at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"

namespace hx {

class SocketError : public std::runtime_error {
 public:
  // `reason`: the failure in the system's own words ("Connection refused"), for the operator; empty
  // when the message says it already.
  explicit SocketError(const std::string& what, std::string reason = {})
      : std::runtime_error(what), reason_(std::move(reason)) {}
  std::string Reason() const { return reason_.empty() ? std::string(what()) : reason_; }

 private:
  std::string reason_;
};

// A wait of the reader (lookup, connect, read) cut short by the wake descriptor: no failure of the peer.
class SocketInterrupted : public SocketError {
 public:
  using SocketError::SocketError;
};

// Resolves `host` and connects to its addresses in turn, all within `timeout` counted from the end of the
// lookup; the wake descriptor (-1: none) ends any wait. The connected non-blocking socket (no delay on
// small writes). Throws SocketInterrupted when the wake descriptor ended a wait, and SocketError when the
// name does not resolve or no address answers ("cannot connect to HOST:PORT: Connection refused", its
// Reason() in the system's words).
UniqueFd ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, int wake_fd);

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void SetHost(std::string host);
  void SetPort(uint16_t port);
  void SetConnectTimeout(std::chrono::milliseconds t) { connect_timeout_ = t; }
  void SetReadTimeout(std::chrono::milliseconds t) { read_timeout_ = t; }
  void SetWriteTimeout(std::chrono::milliseconds t) { write_timeout_ = t; }
  // While `fd` is readable, every wait of the reader ends at once (-1: none). The client never reads
  // or closes it. Set before the reader starts.
  void SetWakeFd(int fd) { wake_fd_ = fd; }

  // Connects to the host and port set. Throws SocketInterrupted when the wake descriptor ended the wait,
  // and SocketError when the name does not resolve or no address answers within the connect time-out
  // (the lookup has no bound of its own beyond the resolver's).
  void Connect();
  // Takes over a socket that is already connected (a socketpair end in tests and fuzzing) as if
  // Connect had made it.
  void Adopt(UniqueFd connected_fd);
  // Closes the connection and drops buffered input; harmless when not connected.
  void Disconnect() noexcept;
  // True while the socket is open and neither side has found it closed or broken.
  bool Connected() const noexcept;

  enum class Wait { Input, TimedOut, Woken, Closed };
  // Waits up to `ms` (negative: no limit) for incoming data, buffers what has arrived and says what ended
  // the wait. Input already buffered answers at once. A close or error found here leaves Connected() false.
  Wait WaitForInput(int ms);
  bool InputWaiting() const noexcept { return read_pos_ < input_.size(); }

  // Reads exactly n bytes. Gives up when nothing arrives for the read time-out, or when the whole read
  // takes longer than twelve read time-outs (a peer trickling bytes cannot hold the reader for ever);
  // throws SocketError then, and on close or error, and SocketInterrupted when the wake descriptor is
  // readable; each leaves the connection broken for the reader.
  void ReadExact(void* dest, std::size_t n);
  uint32_t ReadUInt32BE();

  // Sends the whole block in one write and returns the Serial() of the connection it went out on. On
  // failure the connection is shut down (a reader blocked on it wakes up) and SocketError is thrown. Safe
  // to call from a thread other than the reader's.
  uint64_t Write(const void* data, std::size_t n);

  // Names the connection: a new number whenever one is made and whenever one is closed, so a writer
  // that remembers it can tell that the connection its bytes went out on is gone. Any thread.
  uint64_t Serial() const noexcept { return serial_.load(); }

  // Marks the connection broken and shuts it down without closing the descriptor, so a reader on
  // another thread wakes up; the reader's Disconnect closes it.
  void Abort() noexcept;

  // Why the connection last made broke, in the system's words ("Connection reset by peer"): the first
  // failure of a read, a wait or a write that broke it. Empty while it has not broken; kept after
  // Disconnect, until the next connection is made.
  std::string BreakReason() const;

 private:
  Wait FillInput(int timeout_ms);  // never Closed: throws on close or error
  void NoteBreak(const std::string& reason) noexcept;  // the first reason of a connection stays
  [[noreturn]] void Break(const std::string& what, const std::string& reason);  // note, Abort, throw
  void CompactInput();
  void TakeSocket(int fd);

  std::string host_;
  uint16_t port_ = 0;
  int wake_fd_ = -1;
  std::chrono::milliseconds connect_timeout_{5000};
  std::chrono::milliseconds read_timeout_{5000};
  std::chrono::milliseconds write_timeout_{5000};

  // fd_ changes only on the reading thread, and only under write_mutex_, so a write never meets a
  // connect or a disconnect; the reader's own checks need no lock and never wait for a slow write.
  std::mutex write_mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> broken_{false};
  // Its own lock: the reader notes a break without waiting for a slow write.
  mutable std::mutex reason_mutex_;
  std::string break_reason_;
  std::atomic<uint64_t> serial_{0};  // changes with fd_, under write_mutex_

  // Input buffer: used only by the reading thread.
  std::string input_;
  std::size_t read_pos_ = 0;
};

}  // namespace hx
