// The log's tag language: a message is cut into text and tag items, tags are recognised by a hash of
// their upper-cased name, replaced by their values, grouped, positioned and laid out as lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_messages.h"
#include "log/log_sources.h"

namespace hx {

enum class TParseItemKind : uint8_t { ikStr, ikTag };

struct TParseItem {
  TParseItemKind kind = TParseItemKind::ikStr;
  std::string sValue;   // a text item's text; a tag item's name, later its value
  uint32_t iValue = 0;  // a tag item's hash
  bool isSingle = false;
};

// A slot emptied by a step stays empty (null) until the list is compacted at the end of the step, so
// positions do not shift while a step walks the list.
using TItemList = std::vector<std::unique_ptr<TParseItem>>;

// Hashes with a fixed role in the layout steps.
inline constexpr uint32_t kHashGroup = 38;      // {&}
inline constexpr uint32_t kHashFill = 42;       // {*80*}
inline constexpr uint32_t kHashLineBreak = 47;  // {/}
inline constexpr uint32_t kHashPosition = 64;   // {@12}, {80@}, {@20@}
inline constexpr uint32_t kHashLNumOff = 57910; // {LNumOff}

class THeapMonitor;

// What the value step reads while it interprets one message.
struct TTagContext {
  const TLogSources& sources;
  uint32_t lineCount;  // lines the parser produced before this message
  THeapMonitor& heapMonitor;
  THeapMonitor& ramMonitor;
  // When the message was logged: the date, time and tick count tags show this moment. Without it
  // they read the sources.
  const TLoggedAt* loggedAt = nullptr;
};

// What one message may still yield (see kMaxMessageBytes). Each step that makes text counts it as it
// goes and stops at the bound, so a hostile message costs no more than the bound in time and memory.
struct TOutputBudget {
  std::size_t limit = kMaxMessageBytes;
  bool exceeded = false;  // something was cut: the caller ends the message with kTruncatedMarker
};

uint32_t TagHash(std::string_view name);
bool IsSingleTag(uint32_t hash);

// Splits a message (ending in CR or LF) into items; always yields at least one item. Text beyond the
// budget's limit is not looked at.
TItemList Tokenize(std::string_view text, TOutputBudget& budget);
// Takes one item off the front of `rest`; true when nothing remains.
bool NextToken(std::string_view& rest, TParseItem& item);
// Gives every tag its hash and keeps a single tag only when it is the first item (then alone).
void HashTags(TItemList& items);
// Replaces tags by values, joins groups, applies positions and leaves one item per line.
// `lineNumbersOff` is set by {LNumOff} and never cleared here. Output beyond the budget is not made.
void InterpretTags(TItemList& items, const TTagContext& context, bool& lineNumbersOff, TOutputBudget& budget);
// Lays out `text` for a fill or position tag named `name`, `column` characters into the line.
std::string ApplyPositionTag(const std::string& text, const std::string& name, std::size_t column);
void FreeItems(TItemList& items);
void Compact(TItemList& items);

// Value of the tag with `hash` (value rows only); false when the hash has no value row.
bool TagValue(uint32_t hash, const TTagContext& context, std::string& value);
// The command-line parameters joined by ", " (one line) or CR LF; "(No params)" without any.
std::string GetParamsText(const TProgramFacts& facts, bool oneLine);
std::string GetVersionText(const TProgramFacts& facts);

// Characters (code points) of a UTF-8 text; a stray byte counts as one.
std::size_t Utf8Length(std::string_view text);
// Byte length of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t Utf8CharSize(unsigned char lead);

}  // namespace hx
