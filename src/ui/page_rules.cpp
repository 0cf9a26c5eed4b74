// Rules of page sending that need no window (see page_rules.h).
#include "ui/page_rules.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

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

std::string BrowseFilter(THXAudioFormat server_format, const std::string& current) {
  switch (server_format) {
    case THXAudioFormat::uLawMP3: return "MP3 Files|*.mp3|WAV Files|*.wav";
    case THXAudioFormat::MP3: return current;
    default: return "WAV Files|*.wav";
  }
}

std::string FileDialogNameFilters(const std::string& filter) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto bar = filter.find('|', start);
    pieces.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (!out.empty()) out += ";;";
    std::string patterns = pieces[i + 1];
    // Several patterns of one entry are joined by ";" in this form and by spaces in Qt's.
    for (char& c : patterns) c = c == ';' ? ' ' : c;
    out += pieces[i] + " (" + patterns + ")";
  }
  return out;
}

bool PageFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace hx
