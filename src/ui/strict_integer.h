// The strict text-to-integer conversion of the settings edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hx {

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits after "$", "x" or "0x"
// (either letter case), with nothing after them and within the signed 32-bit range. None for empty
// text, letters, trailing blanks or values out of range.
std::optional<int32_t> StrToIntStrict(std::string_view text);

}  // namespace hx
