// THLStringMsg: the line-end rule of a text on its way to the parser.
#include "log/log_messages.h"

namespace hx {

// Three bytes beyond the bound: the parser strips up to two line ends before it measures the text.
THLStringMsg::THLStringMsg(std::string_view text) : FHlMsg(text.substr(0, kMaxMessageBytes + 3)) {
  // The parser strips one or two trailing line breaks again before it makes lines.
  if (FHlMsg.empty() || (FHlMsg.back() != '\n' && FHlMsg.back() != '\r')) FHlMsg += "\r\n";
}

}  // namespace hx
