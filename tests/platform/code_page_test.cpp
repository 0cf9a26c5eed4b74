// Windows-1252 conversions: round trips, similar characters, undefined bytes and bad input.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"

namespace {

struct EncodeCase {
  const char* name;
  std::string utf8;
  std::string ansi;
};

class AnsiEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(AnsiEncodeTest, GivesTheCodePageBytes) {
  EXPECT_EQ(hx::AnsiEncode(GetParam().utf8), GetParam().ansi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiEncodeTest,
    testing::Values(EncodeCase{"Ascii", "LISTZONES <a b=\"1\"/>\n", "LISTZONES <a b=\"1\"/>\n"},
                    EncodeCase{"Empty", "", ""},
                    EncodeCase{"EuroAndTrademark", "\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2", "\xE9\x80\x99"},
                    // Under the test's "C" locale this only works because the conversion pins its own.
                    EncodeCase{"MacronBecomesPlainLetter", "\xC4\x81", "a"},
                    EncodeCase{"EmojiBecomesQuestionMark", "x\xF0\x9F\x98\x80y", "x?y"},
                    EncodeCase{"CjkBecomesQuestionMark", "\xE4\xB8\xAD", "?"},
                    EncodeCase{"InvalidByteBecomesQuestionMark", "a\xFF" "b", "a?b"},
                    EncodeCase{"CutSequenceAtEnd", "ab\xE2\x82", "ab??"},
                    EncodeCase{"EmbeddedNul", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(AnsiDecodeTest, RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(hx::AnsiEncode(hx::AnsiDecode(all)), all);  // the undefined bytes included
  EXPECT_EQ(hx::AnsiDecode("\xE9\x80\x99"), "\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2");
}

TEST(AnsiDecodeTest, LongTextsThatWidenKeepEveryCharacterInOrder) {
  // Far longer than the input once decoded, with undefined bytes among them, so the result grows
  // while replacements are written into it.
  std::string ansi;
  std::string utf8;
  for (int i = 0; i < 20000; ++i) {
    ansi += "\x80\x81x\x99";
    utf8 += "\xE2\x82\xAC\xC2\x81x\xE2\x84\xA2";
  }
  EXPECT_EQ(hx::AnsiDecode(ansi), utf8);
  EXPECT_EQ(hx::AnsiEncode(utf8), ansi);
}

TEST(AnsiDecodeTest, UndefinedBytesBecomeTheirControlCharacters) {
  EXPECT_EQ(hx::AnsiDecode("a\x81\x8D\x8F\x90\x9D" "b"), "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D" "b");
}

TEST(AnsiEncodeTest, CountIsOfEncodedBytes) {
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC" "5";  // 9 bytes of UTF-8, 7 characters
  EXPECT_EQ(hx::AnsiEncode(text).size(), 7u);
}

TEST(Utf8Test, OnlyWellFormedTextCounts) {
  struct Case {
    std::string text;
    bool well_formed;
  };
  const Case cases[] = {
      {"", true},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8A", true},
      {"Caf\xE9", false},              // a code-page byte
      {"\xC3", false},                 // cut short
      {"\xC0\xAF", false},             // overlong
      {"\xE0\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
      {"\xEF\xBB\xBF", true},          // the byte-order mark is a character
  };
  for (const Case& c : cases) EXPECT_EQ(hx::IsWellFormedUtf8(c.text), c.well_formed) << c.text;
}

}  // namespace
