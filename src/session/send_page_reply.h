// What the server's reply to SENDPAGE decides: whether the page goes ahead, and with which audio format
// and RTP choice.
#pragma once

#include <string>

#include "session/protocol.h"

namespace hx {

enum class TSendPageOutcome {
  GoAhead,       // start the sender with the format and RTP flag below
  Busy,          // the server is sending another page
  InvalidReply,  // no result element, or an RTP flag that is no Boolean text
};

struct TSendPageDecision {
  TSendPageOutcome outcome = TSendPageOutcome::InvalidReply;
  THXAudioFormat audioformat = THXAudioFormat::MP3;
  bool usertp = false;

  bool go_ahead() const { return outcome == TSendPageOutcome::GoAhead; }
  bool busy() const { return outcome == TSendPageOutcome::Busy; }
};

// Reads the server's reply text to SENDPAGE. The result element is the reply's third child: result
// code, error number, audio format text and RTP flag, by position.
TSendPageDecision DecideSendPage(const std::string& reply);

}  // namespace hx
