// Fuzzes the log's tag language (tokenizer, tag hashing, interpreter and layout) through the parser's
// ParseString, with the tests' fixed clock and figures. Each input is one text as the log receives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixed_sources.h"
#include "log/log_messages.h"
#include "log/log_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A parser per input: {LNumOff} and the line count are state that must not leak into the next input.
  hx::THxLogParser parser(hxtest::FixedLogSources());
  const hx::THLLineList lines = parser.ParseString(hx::THLStringMsg(text).FHlMsg);
  // Whatever the text, one message yields at most the bound, then the marker line saying it was cut.
  // Lines are counted here with a CR LF each; the bound leaves out the end of the last line.
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  if (total > hx::kMaxMessageBytes + 2 + std::strlen(hx::kTruncatedMarker) + 2) std::abort();
  return 0;
}
