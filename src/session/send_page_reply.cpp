// What the server's reply to SENDPAGE decides (see send_page_reply.h).
#include "session/send_page_reply.h"

#include <optional>

namespace hx {
namespace {

constexpr std::size_t kResultChild = 2;

}  // namespace

TSendPageDecision DecideSendPage(const std::string& reply) {
  TSendPageDecision decision;
  TReceivedDocument doc;
  // A reply that is not a document, or has no result element, says nothing about the page; starting
  // one anyway would stream to a server that may not be expecting it, so the page does not start.
  if (!doc.Parse(reply)) return decision;
  const std::optional<std::size_t> attributes = doc.AttributeCount(kResultChild);
  if (!attributes) return decision;

  const bool busy = doc.Attribute(kResultChild, 0) == "E" && doc.Attribute(kResultChild, 1) == "-2012";
  if (*attributes >= 4) {
    decision.audioformat = doc.Attribute(kResultChild, 2) == "ULAW" ? THXAudioFormat::uLaw : THXAudioFormat::MP3;
    const std::optional<bool> rtp = ReadBooleanText(doc.Attribute(kResultChild, 3).value_or(""));
    if (busy) {
      decision.outcome = TSendPageOutcome::Busy;
      return decision;
    }
    // An RTP flag that is neither a number nor true/false: the sender would have to guess the packet
    // layout the server expects, so the page does not start.
    if (!rtp) return decision;
    decision.usertp = *rtp;
  }
  // Any other result, an error number other than the busy one included, lets the page go ahead.
  decision.outcome = busy ? TSendPageOutcome::Busy : TSendPageOutcome::GoAhead;
  return decision;
}

}  // namespace hx
