// Rules of page sending that need no window: what a SENDPAGE reply decides, the file types that
// "Browse..." offers, and whether the file edit names a file that can be sent.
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

// The file-open filter, in the "Name|pattern|Name|pattern" form, that "Browse..." uses while the
// server announces `server_format`; `current` is the filter the dialog has now.
std::string BrowseFilter(THXAudioFormat server_format, const std::string& current);
inline constexpr const char* kDefaultBrowseFilter = "MP3 Files|*.mp3";

// The same filter as Qt's file dialog wants it: "MP3 Files (*.mp3);;WAV Files (*.wav)".
std::string FileDialogNameFilters(const std::string& filter);

// True only for a non-empty path naming an existing file that is not a folder.
bool PageFileExists(const std::string& path);

}  // namespace hx
