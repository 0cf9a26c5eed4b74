// Reading a GETPAGINGCONFIGSETTINGS reply without a server: which replies say enabled, disabled, or nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/request_helpers.h"

namespace {

// Builds a reply document in which the given setting text becomes the third child, after the
// object and command children.
std::string Reply(const std::string& setting) {
  return "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"/><HXCOMMAND NAME=\"GETPAGINGCONFIGSETTINGS\"/>" + setting +
         "</HXAPPSERVER>";
}

TEST(ReadPagingConfigReply, TakesOnlyABooleanThirdAttributeOfTheRightReply) {
  struct Case {
    const char* name;
    std::string reply;
    // nullopt stands for a reply that says nothing, as opposed to false, which is a reply that
    // says disabled.
    std::optional<bool> enabled;
  };
  // The Boolean is read from the third attribute of the setting child, with letter case ignored,
  // so "tRuE" counts as true. Text such as "yes", a missing third attribute, a missing child, a
  // broken document, another root or another command name all give nullopt.
  const Case cases[] = {
      {"enabled", Reply(R"(<S A="x" B="y" C="1"/>)"), true},
      {"disabled", Reply(R"(<S A="x" B="y" C="0"/>)"), false},
      {"word in any case", Reply(R"(<S A="" B="" C="tRuE"/>)"), true},
      {"third attribute missing", Reply(R"(<S A="x" B="y"/>)"), std::nullopt},
      {"no Boolean text", Reply(R"(<S A="x" B="y" C="yes"/>)"), std::nullopt},
      {"no setting child", Reply(""), std::nullopt},
      {"empty reply", "", std::nullopt},
      {"not a document", "<HXAPPSERVER>", std::nullopt},
      {"another root", R"(<HXSERVER><O NAME="PAGING"/><C NAME="GETPAGINGCONFIGSETTINGS"/><S A="" B="" C="1"/></HXSERVER>)",
       std::nullopt},
      {"another command",
       R"(<HXAPPSERVER><O NAME="PAGING"/><C NAME="LISTZONES"/><S A="" B="" C="1"/></HXAPPSERVER>)", std::nullopt},
  };
  // Comparing whole optionals keeps a nullopt result apart from false.
  for (const Case& c : cases) EXPECT_EQ(hx::ReadPagingConfigReply(c.reply), c.enabled) << c.name;
}

}  // namespace
