// Raw-socket station and positional document reader for the stand-in server's tests.
#include "station_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <pugixml.hpp>
#include <stdexcept>
#include <vector>

namespace hxtest {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  // Measured against one fixed deadline, so a wait made of several polls never exceeds the
  // original time-out in total.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 because a negative poll timeout would wait without limit.
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// 1252 -> UTF-8 through a table of the printable range only; the tests' documents need no more.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b == 0x80) {
      out += "\xE2\x82\xAC";  // the euro sign, the one 0x80-0x9F character the tests use
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

StationSocket::StationSocket(uint16_t port) {
  // SOCK_CLOEXEC keeps the socket from leaking into processes the tests start.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int on = 1;  // requests written one after another go out at once
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // The constructor throws, so the destructor never runs; the descriptor is closed here instead.
    close(fd_);
    throw std::runtime_error("connect");
  }
}

StationSocket::~StationSocket() { close(fd_); }

void StationSocket::SendRaw(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A signal interrupting send retries the same remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the test then sees no answer
    sent += static_cast<std::size_t>(n);
  }
}

void StationSocket::SendFrame(std::string_view bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  // Big-endian count: a 102-byte request gives 0, 0, 0, 0x66.
  const char count[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
  SendRaw(std::string(count, 4) + std::string(bytes));
}

std::optional<std::string> StationSocket::ReadExact(std::size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string out;
  // Each recv is capped at the bytes still missing, so nothing beyond n, such as the next frame,
  // is ever taken off the socket.
  std::vector<char> buffer(64 * 1024);
  while (out.size() < n) {
    pollfd p{fd_, POLLIN, 0};
    // A time-out or poll error gives nullopt and discards any partial bytes.
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return std::nullopt;
    const ssize_t got = recv(fd_, buffer.data(), std::min(buffer.size(), n - out.size()), 0);
    // 0 means the server closed before n bytes arrived.
    if (got <= 0) return std::nullopt;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return out;
}

std::optional<std::string> StationSocket::ReadFrame(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The count and the payload share one deadline: the payload read gets only what is left of
  // `timeout`.
  const auto count = ReadExact(4, timeout);
  if (!count) return std::nullopt;
  uint32_t n = 0;
  for (const char c : *count) n = (n << 8) | static_cast<unsigned char>(c);
  // Any count above 16 MiB is treated as a failed read rather than allocated.
  if (n > (1u << 24)) return std::nullopt;
  return ReadExact(n, std::chrono::milliseconds(RemainingMs(deadline)));
}

bool StationSocket::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // An orderly close and a reset both count as closed; received data is discarded and the loop
    // polls again.
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

bool StationSocket::Silent(std::chrono::milliseconds quiet) {
  pollfd p{fd_, POLLIN, 0};
  // Only 0, a poll time-out, is silent; data, a close or an error all return false.
  return poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

std::string FixedRequest(std::string_view object, std::string_view command) {
  return "<HXAPPCLIENT><HXOBJECT NAME=\"" + std::string(object) + "\"></HXOBJECT><HXCOMMAND NAME=\"" +
         std::string(command) + "\"></HXCOMMAND></HXAPPCLIENT>";
}

Positions::Positions(std::string_view bytes_1252) {
  const std::string text = Latin1ToUtf8(bytes_1252);
  pugi::xml_document doc;
  // parse_comments keeps comment nodes, so a comment inside the root takes a child position like
  // an element.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments, pugi::encoding_utf8)) {
    return;
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) return;
  // Set only after a root element exists; on failure children_ stays empty and every child lookup
  // returns "<missing>".
  ok_ = true;
  root_ = root.name();
  for (const pugi::xml_node node : root.children()) {
    Child child;
    for (const pugi::xml_attribute a : node.attributes()) child.attrs.emplace_back(a.value());
    // child_value gives the first text child's value, for example "3" in a zone listing's count
    // element.
    child.text = node.child_value();
    children_.push_back(std::move(child));
  }
}

std::size_t Positions::AttrCount(std::size_t child) const {
  return child < children_.size() ? children_[child].attrs.size() : 0;
}

std::string Positions::Attr(std::size_t child, std::size_t attr) const {
  if (child >= children_.size()) return "<missing>";
  const auto& attrs = children_[child].attrs;
  return attr < attrs.size() ? attrs[attr] : std::string();
}

std::string Positions::Text(std::size_t child) const {
  return child < children_.size() ? children_[child].text : "<missing>";
}

}  // namespace hxtest
