// THLStringMsg: the line-end rule of a text on its way to the parser.
#include "log/log_messages.h"

namespace hx {

THLStringMsg::THLStringMsg(std::string text) : FHlMsg(std::move(text)) {
  // The parser strips one or two trailing line breaks again before it makes lines.
  if (FHlMsg.empty() || (FHlMsg.back() != '\n' && FHlMsg.back() != '\r')) FHlMsg += "\r\n";
}

}  // namespace hx
