// Fuzzes the log's tag language (tokenizer, tag hashing, interpreter and layout) through the parser's
// ParseString, with the tests' fixed clock and figures. Each input is one text as the log receives it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixed_sources.h"
#include "log/log_messages.h"
#include "log/log_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // A parser per input: {LNumOff} and the line count are state that must not leak into the next input.
  hx::THxLogParser parser(hxtest::FixedLogSources());
  const hx::THLLineList lines = parser.ParseString(hx::THLStringMsg(text).FHlMsg);
  (void)lines;
  return 0;
}
