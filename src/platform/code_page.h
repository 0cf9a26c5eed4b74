// The station's ANSI code page (Windows-1252): every text exchanged with the server and written to
// the log goes through these two conversions. Program texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace hx {

// UTF-8 to Windows-1252: a character 1252 lacks becomes a similar one where one exists, else "?".
std::string AnsiEncode(std::string_view utf8);
// Windows-1252 to UTF-8. The five bytes 1252 leaves undefined (81 8D 8F 90 9D) map to U+0081 etc.,
// as Windows does, so decoding never fails.
std::string AnsiDecode(std::string_view ansi);
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);

}  // namespace hx
