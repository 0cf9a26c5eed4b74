// Fuzzes the reading of a SENDPAGE reply (go ahead, busy or invalid; format and RTP flag) and the file
// filters the announced format leads to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/protocol.h"
#include "session/send_page_reply.h"
#include "ui/page_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const hx::TSendPageDecision decision = hx::DecideSendPage(text);
  // Only MP3 or mu-law is ever sent, and a reply decides one outcome.
  if (decision.audioformat != hx::THXAudioFormat::MP3 && decision.audioformat != hx::THXAudioFormat::uLaw) {
    std::abort();
  }
  if (decision.go_ahead() && decision.busy()) std::abort();

  (void)hx::FileDialogNameFilters(hx::BrowseFilter(decision.audioformat, hx::kDefaultBrowseFilter));
  // The filter text itself as the dialog's current filter.
  (void)hx::FileDialogNameFilters(hx::BrowseFilter(hx::THXAudioFormat::MP3, text));
  return 0;
}
