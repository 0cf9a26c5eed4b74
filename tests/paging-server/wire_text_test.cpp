// The stand-in server's own Windows-1252 table and XML writing, checked against fixed bytes.
#include "wire_text.h"

#include <gtest/gtest.h>

namespace hxtest::wire {
namespace {

TEST(WireText, Cp1252BothWays) {
  struct Case {
    std::string utf8, cp1252;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2", "\xE9\x80\x99"},  // é € ™
      {"\xC5\x92\xC5\xB8\xC2\xA0\xC3\xBF", "\x8C\x9F\xA0\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
}

TEST(WireText, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(WireText, WhatCp1252LacksBecomesQuestionMark) {
  // U+0101 (a with macron), U+4E2D, a lone continuation byte, a truncated sequence.
  EXPECT_EQ(Utf8ToCp1252("\xC4\x81|\xE4\xB8\xAD|\x80|\xE2\x82"), "?|?|?|?");
}

TEST(WireText, WritesCompactEscapedDocuments) {
  Element root{"R", {}, {}, {}};
  root.children.push_back(Element{"A", {{"N", "<&>\"'\n"}}, {}, {}});
  root.children.push_back(Element{"T", {}, "1 < 2", {}});
  EXPECT_EQ(WriteDocument(root), "<R><A N=\"&lt;&amp;&gt;&quot;&apos;&#10;\"/><T>1 &lt; 2</T></R>");
  EXPECT_EQ(Frame("<X>\xE2\x82\xAC</X>"), std::string("\0\0\0\x08<X>\x80</X>", 12));
  EXPECT_EQ(ReadCount("\xFF\xFF\xFF\xFE"), -2);
}

}  // namespace
}  // namespace hxtest
