// The messages the log's parser and writer threads exchange, and THLStringMsg, one text to be logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_sources.h"

namespace hx {

// Message numbers of the log's threads (the classic user-message base is 1024).
inline constexpr uint32_t WM_QUIT = 18;
inline constexpr uint32_t HLM_CONFIG = 1034;
inline constexpr uint32_t HLM_PARSE = 1035;
inline constexpr uint32_t HLM_LINE = 1036;
inline constexpr uint32_t HLM_LINES = 1037;
inline constexpr uint32_t HLM_ROLLOVER = 1038;

// Request kind of HLM_PARSE: one text with tags (the only kind this program sends).
inline constexpr uint32_t kParseTextWithTags = 4;

// The most one message may yield, in bytes of its lines (each line counted with its line end). Texts
// from outside reach the log (zone names, exception messages), and a few bytes of fill or position tags
// would otherwise expand without bound; whatever lies beyond becomes the line kTruncatedMarker.
inline constexpr std::size_t kMaxMessageBytes = 65536;
inline constexpr const char* kTruncatedMarker = "#HLTruncated(65536)";

// One text to be logged, with its line end settled: an empty text becomes CR LF, a text ending in CR or
// LF stays as it is, any other text gets CR LF appended. A text far beyond what a message may yield is
// cut first, still long enough for the parser to see that it was cut.
class THLStringMsg {
 public:
  explicit THLStringMsg(std::string_view text);

  std::string FHlMsg;
  // When the text was added; without it (the clock failed) the time tags read the clock when parsed.
  std::optional<TLoggedAt> FLoggedAt;
};

// Finished lines of one request, each without its line end.
using THLLineList = std::vector<std::string>;

// One queued message. The objects it carries belong to whoever holds the message: the sender until a
// post succeeds, the receiving thread afterwards.
struct THLMessage {
  uint32_t msg = 0;
  uint32_t kind = 0;  // wParam of HLM_PARSE
  std::unique_ptr<THLStringMsg> text;
  std::unique_ptr<THLLineList> lines;
  // Texts refused for want of room just before this message; the writer puts the marker line of
  // DroppedMarker in their place, ahead of this message's own lines.
  std::size_t droppedBefore = 0;
};

// The memory a queued message holds, in bytes: what the queues' bounds count.
std::size_t QueuedBytes(const THLMessage& message);
// Whether the message stands for a logged text (a refused one is counted as dropped).
inline bool CarriesText(const THLMessage& message) { return message.text || message.lines; }
// The one line that takes the place of a run of `count` dropped texts: "#HLDropped(<count>)".
std::string DroppedMarker(std::size_t count);

}  // namespace hx
