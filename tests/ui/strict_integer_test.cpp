// The strict text-to-integer conversion of the settings edits.
#include <gtest/gtest.h>

#include <optional>

#include "ui/strict_integer.h"

namespace {

// Accepted forms include leading spaces, a sign, the $, x, X, 0x and 0X prefixes, hex digits of
// either case and the whole int32 range. The minimum is written -2147483647 - 1 because 2147483648
// is not an int before it is negated.
TEST(StrToIntStrict, AcceptsDecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"17345", 17345},   {" 17345", 17345},  {"   -5", -5},        {"+7", 7},
      {"0", 0},           {"70000", 70000},   {"$10", 16},         {"x1F", 31},
      {"X1f", 31},        {"0x10", 16},       {"0X10", 16},        {"-$10", -16},
      {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},              {"007", 7},
  };
  for (const Case& c : cases) {
    // Streaming the text into the failure message names the case that failed.
    EXPECT_EQ(hx::StrToIntStrict(c.text), std::optional<int32_t>(c.value)) << '"' << c.text << '"';
  }
}

// Values one past either end of the int32 range are rejected. Trailing blanks, a leading tab,
// doubled signs and a sign after a hex prefix also fail.
TEST(StrToIntStrict, RejectsEverythingElse) {
  const char* const cases[] = {
      "",           " ",          "abc",         "12a",  "17345 ", "1 2",  "+",    "-",
      "$",          "0x",         "x",           "$G",   "2147483648",     "-2147483649",
      "$80000000",  "99999999999999999999",      "1.5",  "\t5",    "--5",  "+-5",  "0x-5",
  };
  for (const char* text : cases) {
    EXPECT_EQ(hx::StrToIntStrict(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
