// What a SENDPAGE reply decides: go ahead, busy or invalid, with the audio format and RTP flag.
#include <gtest/gtest.h>

#include <string>

#include "session/protocol.h"
#include "session/send_page_reply.h"

namespace {

using hx::THXAudioFormat;
using hx::TSendPageOutcome;

// Puts the result child right after the object and command children, which is the child the
// decision reads.
std::string Reply(const std::string& result) {
  return "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>" + result +
         "</HXAPPSERVER>";
}

TEST(DecideSendPage, ReplyTable) {
  struct Case {
    const char* name;
    std::string reply;
    // The format and the RTP flag are expected values, but they are compared only for GoAhead
    // rows.
    TSendPageOutcome outcome;
    THXAudioFormat format;
    bool rtp;
  };
  // Only the exact text "ULAW" gives uLaw, and only when all four attributes are present; with
  // three, "ULAW" still gives MP3. The flag accepts "1", "TRUE" or a number of any size as true,
  // and "false" as false. "yes" or empty text makes the reply invalid. Only the pair "E" and
  // "-2012" means busy; "-2013" goes ahead.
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
  // SCOPED_TRACE tags every failure in the loop body with the case name, so a failing row can be
  // told apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const hx::TSendPageDecision d = hx::DecideSendPage(c.reply);
    EXPECT_EQ(c.outcome, d.outcome);
    // A busy or invalid decision carries no usable format, so, for example, the busy row's uLaw is
    // never compared.
    if (d.outcome == TSendPageOutcome::GoAhead) {
      EXPECT_EQ(c.format, d.audioformat);
      EXPECT_EQ(c.rtp, d.usertp);
    }
  }
}

}  // namespace
