// Page rules without a window: the file types "Browse..." offers.
#include <gtest/gtest.h>

#include <string>

#include "session/protocol.h"
#include "ui/page_rules.h"

namespace {

using hx::THXAudioFormat;

// Each case pairs the server's format and the filter already in use with the filter expected: an
// MP3 server keeps whatever was current, uLawMP3 gets both types, and uLaw, aLaw and uLawaLaw get
// WAV alone.
TEST(BrowseFilter, ChosenByTheServersFormat) {
  struct Case {
    THXAudioFormat server;
    std::string current, expected, for_qt;
  };
  const Case cases[] = {
      {THXAudioFormat::MP3, "MP3 Files|*.mp3", "MP3 Files|*.mp3", "MP3 Files (*.mp3)"},
      {THXAudioFormat::MP3, "WAV Files|*.wav", "WAV Files|*.wav", "WAV Files (*.wav)"},  // left as it was
      {THXAudioFormat::uLawMP3, "MP3 Files|*.mp3", "MP3 Files|*.mp3|WAV Files|*.wav",
       "MP3 Files (*.mp3);;WAV Files (*.wav)"},
      {THXAudioFormat::uLaw, "MP3 Files|*.mp3", "WAV Files|*.wav", "WAV Files (*.wav)"},
      {THXAudioFormat::aLaw, "MP3 Files|*.mp3", "WAV Files|*.wav", "WAV Files (*.wav)"},
      {THXAudioFormat::uLawaLaw, "MP3 Files|*.mp3", "WAV Files|*.wav", "WAV Files (*.wav)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hx::AudioFormatText(c.server) + (" from " + c.current));
    const std::string filter = hx::BrowseFilter(c.server, c.current);
    EXPECT_EQ(c.expected, filter);
    // Each "Name|pattern" pair becomes "Name (pattern)", joined by ";;", so "MP3 Files|*.mp3|WAV
    // Files|*.wav" gives two Qt filters.
    EXPECT_EQ(c.for_qt, hx::FileDialogNameFilters(filter));
  }
  // Extensions split by ";" inside one pattern end up space-separated within one parenthesis.
  EXPECT_EQ("Audio (*.mp3 *.wav)", hx::FileDialogNameFilters("Audio|*.mp3;*.wav"));
}

}  // namespace
