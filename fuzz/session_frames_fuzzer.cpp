// Fuzzes the session's frame reader and dispatch through a real socket: the input is what a server
// sends, read and applied by the session's own code (greeting, pushes, replies, icon payloads).
//
// Input forms, so the fuzzer reaches the documents without having to guess frame counts:
//   0x00 <bytes>              the bytes are the stream as it is (counts and all);
//   <piece> 0x00 <piece> ...  each piece is sent as one frame with its count, except a piece that
//                             starts with 0x01, which is sent as it is (an icon's payload).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "session/protocol.h"
#include "session/session_state.h"
#include "session/session_thread.h"

namespace {

void AppendFrame(std::string& stream, std::string_view body) {
  const auto n = static_cast<uint32_t>(body.size());
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((n >> shift) & 0xFF);
  stream += body;
}

std::string StreamFromInput(std::string_view input) {
  if (!input.empty() && input.front() == '\0') return std::string(input.substr(1));
  std::string stream;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    const std::string_view piece = input.substr(start, end == std::string_view::npos ? end : end - start);
    if (!piece.empty() && piece.front() == '\x01') {
      stream += piece.substr(1);
    } else {
      AppendFrame(stream, piece);
    }
    if (end == std::string_view::npos) return stream;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string stream = StreamFromInput(std::string_view(reinterpret_cast<const char*>(data), size));

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  hx::UniqueFd server = hx::MakeUniqueFd(fds[1]);
  hx::UniqueFd station = hx::MakeUniqueFd(fds[0]);
  // The whole stream goes in before the session reads, then the server's side closes: the reader sees
  // every byte and then the end, and never waits for its read time-out. A stream beyond the socket's
  // buffer is cut where the buffer is full.
  ::fcntl(server.get().fd, F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  while (sent < stream.size()) {
    const ssize_t n = ::send(server.get().fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(server.get().fd, SHUT_WR);

  (void)hx::TakeServerEvents();
  const std::shared_ptr<hx::TPagingTCPClientThread> session = hx::TPagingTCPClientThread::CreateUnstarted();
  session->Adopt(std::move(station));
  // Every pass takes at least one count's 4 bytes or finds the end; a session still connected after
  // this many passes has read nothing in one of them, which would spin the real loop.
  bool connected = true;
  for (std::size_t pass = 0; connected && pass <= sent / 4 + 2; ++pass) connected = session->ReadAndDispatchOnce();
  if (connected) std::abort();
  return 0;
}
