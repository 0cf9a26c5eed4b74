// The stand-in paging server: listens on TCP and UDP on threads of its own, greets stations, answers their
// requests, pushes notification events, and records every request and datagram for the tests to inspect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hxtest {

struct Zone {
  std::string id, name;
};

struct Notification {
  std::string name;
  std::string icon;  // raw bitmap bytes sent after the icon reply; may be empty
};

struct ServerConfig {
  std::string bind_address = "127.0.0.1";
  uint16_t tcp_port = 0, udp_port = 0;  // 0 = pick a free port
  bool greet = true;                    // send the greeting at all
  std::string accepted_text = "1";      // raw text of the greeting's accepted flag
  std::optional<std::string> greeting_format = "ULAW";  // nullopt: the greeting has no audio format attribute
  std::vector<Zone> zones;
  std::vector<Notification> notifications;
  bool notifications_enabled = true;
  std::string page_format = "ULAW";
  bool page_rtp = true;
  std::optional<std::string> page_rtp_text;  // set: the page reply's RTP flag as this raw text, page_rtp unused
  bool busy = false;
  bool replies_enabled = true;  // false: record requests, answer nothing
  bool close_after_reply = false;  // true: close the connection right after each answer, as a server going down would
  // Most requests and most datagrams kept; past it the older half is dropped. 0 keeps everything
  // (tests); a long-running program sets a limit so a long page cannot grow memory without bound.
  std::size_t record_limit = 0;
  // Set: a line per page for a person watching the server (the zones and format when a page is asked
  // for, the datagrams and bytes once its audio has stopped); called on the server's threads, one line
  // at a time.
  std::function<void(const std::string& line)> page_lines;
};

class PagingServer {
 public:
  // Binds both ports and starts the threads; throws std::system_error when a port cannot be bound.
  explicit PagingServer(ServerConfig cfg = {});
  // Stops and joins the threads, then closes every socket.
  ~PagingServer();
  PagingServer(const PagingServer&) = delete;
  PagingServer& operator=(const PagingServer&) = delete;

  uint16_t TcpPort() const;
  uint16_t UdpPort() const;

  void SetBusy(bool busy);
  void SetPageReply(std::string format, bool rtp);
  void SetRepliesEnabled(bool enabled);
  void SetGreeting(std::string accepted_text, std::optional<std::string> format);  // for later connections
  void SetZones(std::vector<Zone> zones);
  void SetNotifications(std::vector<Notification> notifications);
  void SetNotificationsEnabled(bool enabled);

  // One received frame: the raw 4 count bytes, the raw payload bytes (1252, as sent), and the object and
  // command it names (UTF-8; both empty when the frame was no readable request).
  struct Request {
    std::string count_bytes;
    std::string text;
    std::string object, command;
  };
  std::vector<Request> Requests() const;
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;  // true when >= n recorded
  void ClearRequests();

  struct Datagram {
    std::string bytes;
    std::chrono::steady_clock::time_point arrival;
  };
  std::vector<Datagram> Datagrams() const;
  bool WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const;
  void ClearDatagrams();

  // Pushes to every connected station.
  void PushEnableNotification();
  void PushDisableNotification();
  void PushNotificationActivated(const std::string& caption);
  void PushNotificationStopped(const std::string& caption);
  void SendFrame(const std::string& utf8_text);  // one framed document (1252-encoded) to every connection
  void SendRaw(const std::string& bytes);        // raw bytes to every connection

  std::size_t ConnectionCount() const;      // currently open connections
  std::size_t ConnectionsAccepted() const;  // total ever accepted
  bool WaitForConnections(std::size_t total_accepted, std::chrono::milliseconds timeout) const;
  void DisconnectAll();  // closes every station connection; the server keeps listening

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hxtest
