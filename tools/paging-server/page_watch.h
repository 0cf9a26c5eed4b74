// The stand-in server's page lines, for a person watching it: one when a station asks for a page (its
// zones and the format the reply names), one when that page's datagrams have stopped (how many, how
// many bytes). The protocol has no end-of-page message, so a page ends when its sender falls silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hxtest {

class PageWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& line)>;

  // A page whose datagrams have been silent this long has ended; one that never sent any is given up
  // after kNoAudio (a live page starts sending only once its recording has filled its first buffers, a
  // page to a host name after the name's lookup).
  static constexpr std::chrono::seconds kQuiet{2};
  static constexpr std::chrono::seconds kNoAudio{10};

  // An empty sink watches nothing.
  void SetSink(Sink sink);

  // A page request and the reply it got: `format` and `rtp` as the reply names them; nullopt format for
  // the busy answer.
  void Requested(const std::vector<std::string>& zones, const std::optional<std::string>& format,
                 const std::string& rtp, Clock::time_point now);
  // A datagram from `source` (address:port). Each sender sends from a port of its own: a new source
  // belongs to the oldest page still waiting for its first datagram.
  void Received(const std::string& source, std::size_t bytes, Clock::time_point now);
  // Ends the pages that have fallen silent.
  void Tick(Clock::time_point now);
  // The server ends: every page still open ends with what it got.
  void EndAll();

 private:
  struct Page {
    int number = 0;
    std::string source;  // empty until its first datagram
    std::size_t datagrams = 0, bytes = 0;
    Clock::time_point last;  // the request, then the latest datagram
  };
  void End(const Page& page);  // mutex_ held

  std::mutex mutex_;  // held while a line is handed to the sink, so lines keep their order
  Sink sink_;
  std::vector<Page> open_;
  int next_number_ = 1;
};

}  // namespace hxtest
