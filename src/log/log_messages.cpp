// THLStringMsg: the line-end rule of a text on its way to the parser; what a waiting message weighs, and
// the marker line of dropped texts.
#include "log/log_messages.h"

namespace hx {

// Three bytes beyond the bound: the parser strips up to two line ends before it measures the text.
THLStringMsg::THLStringMsg(std::string_view text) {
  const std::string_view kept = text.substr(0, kMaxMessageBytes + 3);
  // Room for the line end up front: appending it would otherwise double the text's memory while it waits.
  FHlMsg.reserve(kept.size() + 2);
  FHlMsg = kept;
  // The parser strips one or two trailing line breaks again before it makes lines.
  if (FHlMsg.empty() || (FHlMsg.back() != '\n' && FHlMsg.back() != '\r')) FHlMsg += "\r\n";
}

std::size_t QueuedBytes(const THLMessage& message) {
  std::size_t bytes = sizeof(THLMessage);
  if (message.text) bytes += sizeof(THLStringMsg) + message.text->FHlMsg.capacity();
  if (message.lines) {
    bytes += sizeof(THLLineList) + message.lines->capacity() * sizeof(std::string);
    for (const std::string& line : *message.lines) bytes += line.capacity();
  }
  return bytes;
}

std::string DroppedMarker(std::size_t count) { return "#HLDropped(" + std::to_string(count) + ")"; }

}  // namespace hx
