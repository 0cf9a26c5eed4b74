// Page rules without a window: what a SENDPAGE reply decides, the file types "Browse..." offers, and
// the file test of a file page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "ui/page_rules.h"

namespace {

using hx::THXAudioFormat;
using hx::TSendPageOutcome;

std::string Reply(const std::string& result) {
  return "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>" + result +
         "</HXAPPSERVER>";
}

TEST(DecideSendPage, ReplyTable) {
  struct Case {
    const char* name;
    std::string reply;
    TSendPageOutcome outcome;
    THXAudioFormat format;
    bool rtp;
  };
  const Case cases[] = {
      {"ULAW and 1", Reply(R"(<R A="S" B="0" C="ULAW" D="1"/>)"), TSendPageOutcome::GoAhead, THXAudioFormat::uLaw, true},
      {"lower-case ulaw is MP3", Reply(R"(<R A="S" B="0" C="ulaw" D="1"/>)"), TSendPageOutcome::GoAhead,
       THXAudioFormat::MP3, true},
      {"MP3 and false", Reply(R"(<R A="S" B="0" C="MP3" D="false"/>)"), TSendPageOutcome::GoAhead,
       THXAudioFormat::MP3, false},
      {"any other format text is MP3", Reply(R"(<R A="S" B="0" C="ALAW" D="TRUE"/>)"), TSendPageOutcome::GoAhead,
       THXAudioFormat::MP3, true},
      {"a large number is true", Reply(R"(<R A="S" B="0" C="ULAW" D="12345678901234567890"/>)"),
       TSendPageOutcome::GoAhead, THXAudioFormat::uLaw, true},
      {"fewer than four attributes: MP3, no RTP", Reply(R"(<R A="S" B="0" C="ULAW"/>)"), TSendPageOutcome::GoAhead,
       THXAudioFormat::MP3, false},
      {"no attributes at all", Reply("<R/>"), TSendPageOutcome::GoAhead, THXAudioFormat::MP3, false},
      {"busy pair only", Reply(R"(<R A="E" B="-2012"/>)"), TSendPageOutcome::Busy, THXAudioFormat::MP3, false},
      {"busy pair with a format", Reply(R"(<R A="E" B="-2012" C="ULAW" D="1"/>)"), TSendPageOutcome::Busy,
       THXAudioFormat::uLaw, false},
      {"another error goes ahead", Reply(R"(<R A="E" B="-2013" C="ULAW" D="0"/>)"), TSendPageOutcome::GoAhead,
       THXAudioFormat::uLaw, false},
      {"RTP flag no Boolean text", Reply(R"(<R A="S" B="0" C="ULAW" D="yes"/>)"), TSendPageOutcome::InvalidReply,
       THXAudioFormat::uLaw, false},
      {"RTP flag empty", Reply(R"(<R A="S" B="0" C="ULAW" D=""/>)"), TSendPageOutcome::InvalidReply,
       THXAudioFormat::uLaw, false},
      {"no child 2", "<HXAPPSERVER><HXOBJECT/><HXCOMMAND/></HXAPPSERVER>", TSendPageOutcome::InvalidReply,
       THXAudioFormat::MP3, false},
      {"not a document", "<HXAPPSERVER><HXOBJECT>", TSendPageOutcome::InvalidReply, THXAudioFormat::MP3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hx::TSendPageDecision d = hx::DecideSendPage(c.reply);
    EXPECT_EQ(c.outcome, d.outcome);
    if (d.outcome == TSendPageOutcome::GoAhead) {
      EXPECT_EQ(c.format, d.audioformat);
      EXPECT_EQ(c.rtp, d.usertp);
    }
  }
}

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
    EXPECT_EQ(c.for_qt, hx::FileDialogNameFilters(filter));
  }
  EXPECT_EQ("Audio (*.mp3 *.wav)", hx::FileDialogNameFilters("Audio|*.mp3;*.wav"));
}

TEST(PageFileExists, OnlyAnExistingFileThatIsNoFolder) {
  hxtest::TempDir dir;
  hxtest::WriteFileBytes(dir.path() / "page.mp3", "x");
  EXPECT_TRUE(hx::PageFileExists((dir.path() / "page.mp3").string()));
  EXPECT_FALSE(hx::PageFileExists(""));
  EXPECT_FALSE(hx::PageFileExists(dir.str()));
  EXPECT_FALSE(hx::PageFileExists((dir.path() / "missing.mp3").string()));
}

}  // namespace
