// Rules of page sending that need no window (see page_rules.h).
#include "ui/page_rules.h"

#include <vector>

namespace hx {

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

}  // namespace hx
