// Tag language, interpretation: values, fills, groups, positions and lines, and the layout arithmetic.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "log/monitor_lines.h"
#include "log/report_blocks.h"
#include "log/tag_language.h"

namespace hx {
namespace {

// Widths above this are refused like a malformed number: a logged text from outside must not be able
// to make the log allocate gigabytes.
constexpr long kMaxLayoutWidth = 4096;

bool IsRole(const std::unique_ptr<TParseItem>& item, uint32_t hash) {
  return item && item->kind == TParseItemKind::ikTag && item->iValue == hash;
}

// A whole number as the layout tags write it: leading blanks, an optional sign, then decimal digits or
// hexadecimal ones behind "$", "x", "X", "0x" or "0X", and nothing after them.
bool ParseWidth(std::string_view text, long& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  }
  if (i >= text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * base + digit;
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  value = negative ? -v : v;
  return value <= kMaxLayoutWidth;
}

// The name without its first and/or last character (by characters, not bytes).
std::string_view DropFirst(std::string_view s) {
  return s.empty() ? s : s.substr(Utf8CharSize(static_cast<unsigned char>(s[0])));
}
std::string_view LastChar(std::string_view s) {
  std::size_t start = s.size();
  while (start > 0) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  return s.substr(start);
}
std::string_view DropLast(std::string_view s) { return s.substr(0, s.size() - LastChar(s).size()); }

// Bytes an item adds to the message's lines: a line break its line end, a group mark nothing (its text
// is discarded), anything else its text.
std::size_t Weight(const std::unique_ptr<TParseItem>& item) {
  if (!item) return 0;
  if (IsRole(item, kHashLineBreak)) return 2 + item->sValue.size();
  if (IsRole(item, kHashGroup)) return 0;
  return item->sValue.size();
}

// The items up to `index` weigh `excess` bytes more than the budget allows: that item gives up the
// excess (a tag with a layout role goes instead) and every later item goes.
void CutAt(TItemList& items, std::size_t index, std::size_t excess, TOutputBudget& budget) {
  auto& item = items[index];
  if (IsRole(item, kHashLineBreak) || IsRole(item, kHashGroup) || IsRole(item, kHashPosition)) {
    item.reset();
  } else {
    std::string& text = item->sValue;
    std::size_t keep = text.size() - std::min(excess, text.size());
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
  }
  for (std::size_t k = index + 1; k < items.size(); ++k) items[k].reset();
  budget.exceeded = true;
}

// Adds what the item at `index` weighs, and what the slot before it grew by, to the running `total`
// of the items so far; cuts the message there once the total is beyond the budget (true).
bool CountOrCut(TItemList& items, std::size_t index, std::size_t grownBefore, std::size_t& total,
                TOutputBudget& budget) {
  total += grownBefore + Weight(items[index]);
  if (total <= budget.limit) return false;
  // The item that crossed the bound: this one, or the one before when a fill grew it and went.
  const std::size_t at = !items[index] && index > 0 && items[index - 1] ? index - 1 : index;
  if (items[at]) CutAt(items, at, total - budget.limit, budget);
  return true;
}

void ApplyValue(TItemList& items, std::size_t i, const TTagContext& context, bool& lineNumbersOff) {
  auto& item = items[i];
  switch (item->iValue) {
    case kHashGroup:
    case kHashPosition:
      break;  // later steps
    case kHashLineBreak:
      item->sValue.clear();
      break;
    case kHashFill:
      // The slot just before takes the fill; with none there, the fill becomes a run of its own.
      if (i > 0 && items[i - 1]) {
        items[i - 1]->sValue = ApplyPositionTag(items[i - 1]->sValue, item->sValue, 0);
        item.reset();
      } else {
        item->sValue = ApplyPositionTag(std::string(), item->sValue, 0);
      }
      break;
    case kHashLNumOff:
      lineNumbersOff = true;
      item.reset();
      break;
    default:
      if (ExpandMonitorTag(items, i, context)) break;
      if (!TagValue(item->iValue, context, item->sValue)) item->sValue = "#HLTag(" + item->sValue + ")";
      break;
  }
}

// Values and fills, counted as they are made: a fill adds at most a few kilobytes before the count
// stops the step, whatever the message asks for.
void StepValues(TItemList& items, const TTagContext& context, bool& lineNumbersOff, TOutputBudget& budget) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i]) continue;
    const std::size_t before = i > 0 ? Weight(items[i - 1]) : 0;
    if (items[i]->kind == TParseItemKind::ikTag) ApplyValue(items, i, context, lineNumbersOff);
    const std::size_t after = i > 0 ? Weight(items[i - 1]) : 0;
    if (CountOrCut(items, i, after - before, total, budget)) break;
  }
  Compact(items);
}

// Groups only join texts, so the message weighs no more after this step than before it.
void StepGroups(TItemList& items) {
  bool inGroup = false;
  std::string group;
  for (auto& item : items) {
    if (IsRole(item, kHashGroup)) {
      if (inGroup) {
        item->kind = TParseItemKind::ikStr;
        item->sValue = std::move(group);
        group.clear();
      } else {
        item.reset();
      }
      inGroup = !inGroup;
    } else if (inGroup) {
      group += item->sValue;
      item.reset();
    }
  }
  if (inGroup) {
    auto rest = std::make_unique<TParseItem>();
    rest->sValue = std::move(group);
    items.push_back(std::move(rest));
  }
  Compact(items);
}

// Positions add blanks; counted like the values.
void StepPositions(TItemList& items, TOutputBudget& budget) {
  std::size_t column = 0;
  std::size_t total = 0;
  bool cut = false;
  for (std::size_t i = 0; i + 1 < items.size() && !cut; ++i) {
    auto& item = items[i];
    if (IsRole(item, kHashPosition)) {
      items[i + 1]->sValue = ApplyPositionTag(items[i + 1]->sValue, item->sValue, column);
      item.reset();
    } else if (IsRole(item, kHashLineBreak)) {
      column = 0;
    } else {
      column += Utf8Length(item->sValue);
    }
    cut = CountOrCut(items, i, 0, total, budget);
  }
  if (!items.empty() && IsRole(items.back(), kHashPosition)) items.back().reset();
  if (!cut && !items.empty()) CountOrCut(items, items.size() - 1, 0, total, budget);
  Compact(items);
}

void StepLines(TItemList& items) {
  std::string line;
  for (auto& item : items) {
    line += item->sValue;
    if (IsRole(item, kHashLineBreak)) {
      item->kind = TParseItemKind::ikStr;
      item->sValue = std::move(line);
      line.clear();
    } else {
      item.reset();
    }
  }
  auto last = std::make_unique<TParseItem>();
  last->sValue = std::move(line);
  items.push_back(std::move(last));
  Compact(items);
}

}  // namespace

std::string ApplyPositionTag(const std::string& text, const std::string& name, std::size_t column) {
  const std::string_view n(name);
  const long length = static_cast<long>(Utf8Length(text));
  const bool starts = !n.empty() && n.front() == '@';
  const bool ends = n.size() > 1 && n.back() == '@';
  long width = 0;
  const std::string marker = "#HLTag(" + name + ") " + text;
  if (!n.empty() && n.front() == '*') {
    const std::string_view fill = n.size() > 1 ? LastChar(n) : std::string_view();
    if (n.size() < 2 || !ParseWidth(DropLast(DropFirst(n)), width)) return marker;
    std::string out = text;
    for (long k = length; k < width; ++k) out += fill;
    return out;
  }
  if (starts && ends) {
    if (!ParseWidth(DropLast(DropFirst(n)), width)) return marker;
    const long e = width - length;
    if (e <= 0) return text;
    return std::string(static_cast<std::size_t>(e / 2), ' ') + text +
           std::string(static_cast<std::size_t>(e / 2 + e % 2), ' ');
  }
  long blanks = 0;
  if (starts) {
    if (!ParseWidth(DropFirst(n), width)) return marker;
    blanks = width - static_cast<long>(column) - 1;
  } else {
    if (!ParseWidth(DropLast(n), width)) return marker;
    blanks = width - static_cast<long>(column) - length;
  }
  return std::string(blanks > 0 ? static_cast<std::size_t>(blanks) : 1, ' ') + text;
}

void InterpretTags(TItemList& items, const TTagContext& context, bool& lineNumbersOff, TOutputBudget& budget) {
  struct CompactOnExit {
    TItemList& items;
    ~CompactOnExit() { Compact(items); }
  } compactOnExit{items};
  if (items.empty()) return;
  if (items.front()->isSingle) {
    BuildSingleTagBlock(items, context.sources);
    return;
  }
  StepValues(items, context, lineNumbersOff, budget);
  StepGroups(items);
  StepPositions(items, budget);
  StepLines(items);
}

}  // namespace hx
