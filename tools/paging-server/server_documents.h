// The documents of the stand-in server: reading a station's request, and writing the greeting, the reply
// to each request and the notification pushes (all as UTF-8 text, framed and encoded by the caller).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paging_server.h"

namespace hxtest::docs {

// What the server reads from a request frame.
struct ParsedRequest {
  std::string object, command;
  std::vector<std::pair<std::string, std::string>> parameters;  // attributes of PARAMETERS, in order
  std::vector<std::string> zones;                               // NAME of each ZONE child, in order

  std::string Parameter(std::string_view key) const;
};

// Decodes and parses one frame's payload; nullopt when it is no request (no XML, wrong root, no names).
std::optional<ParsedRequest> ParseRequest(std::string_view payload_1252);

std::string Greeting(const std::string& accepted_text, const std::optional<std::string>& format);

// Which push a request causes once it has been answered.
enum class PushKind { kNone, kActivated, kStopped };

struct Reply {
  std::string document;  // UTF-8
  std::string payload;   // raw bytes sent directly after the frame (the icon)
  PushKind push = PushKind::kNone;
  std::string caption;  // for the push
};

// The answer to a request under the server's current configuration.
Reply BuildReply(const ParsedRequest& request, const ServerConfig& state);

std::string NotificationPush(const std::string& event, const std::optional<std::string>& caption);

}  // namespace hxtest::docs
