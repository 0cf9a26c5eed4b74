// Rules of page sending that need no window: the file types that "Browse..." offers. What a SENDPAGE
// reply decides, and whether a file can be sent, stand in the session and audio libraries.
#pragma once

#include <string>

#include "session/protocol.h"

namespace hx {

// The file-open filter, in the "Name|pattern|Name|pattern" form, that "Browse..." uses while the
// server announces `server_format`; `current` is the filter the dialog has now.
std::string BrowseFilter(THXAudioFormat server_format, const std::string& current);
inline constexpr const char* kDefaultBrowseFilter = "MP3 Files|*.mp3";

// The same filter as Qt's file dialog wants it: "MP3 Files (*.mp3);;WAV Files (*.wav)".
std::string FileDialogNameFilters(const std::string& filter);

}  // namespace hx
