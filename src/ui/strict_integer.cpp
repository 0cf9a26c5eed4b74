// The strict text-to-integer conversion of the settings edits (see strict_integer.h).
#include "ui/strict_integer.h"

namespace hx {
namespace {

// Gives the digit's value, or -1 when `c` is no hexadecimal digit or its value is not below
// `base`; for example 'a' in base 10 gives 10, which is not below 10, so -1.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

std::optional<int32_t> StrToIntStrict(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Nothing left after the blanks, sign and prefix: "-", "$" or "0x" alone give none.
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 2^31 only for a negative value.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Checked after every digit, so the value never exceeds 2^31 * 16 + 15 and the 64-bit sum
    // cannot wrap.
    if (value > limit) return std::nullopt;
  }
  // "-2147483648" reaches the magnitude 2^31, which equals the negative limit; negated, it is the
  // lowest int32_t.
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace hx
