// Tag language, first steps: cutting a message into items, the tag hash and the single-tag rule.
#include <algorithm>
#include <new>

#include "log/tag_language.h"

namespace hx {

// Leads 0xF0–0xF4 give 4, 0xE0–0xEF give 3 and 0xC2–0xDF give 2. A continuation byte, 0xC0, 0xC1
// or 0xF5 and above gives 1, so a stray byte never swallows the bytes after it.
std::size_t Utf8CharSize(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    // The step is clamped to the bytes left, so a lead cut off at the end counts as one character
    // and i never passes the size; for example, "a\xE2" counts 2.
    i += std::min(Utf8CharSize(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return count;
}

namespace {

// Code point of the character at `i`, advancing `i` past it; a stray byte stands for itself.
uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t size = std::min(Utf8CharSize(lead), s.size() - i);
  if (size == 1) {
    ++i;
    return lead;
  }
  // The mask keeps the lead's payload bits (size 2: 0x1F, 3: 0x0F, 4: 0x07); continuation bytes
  // are taken by their low six bits unchecked.
  uint32_t cp = lead & (0xFF >> (size + 1));
  for (std::size_t k = 1; k < size; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += size;
  return cp;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::unique_ptr<TParseItem> MakeItem(TParseItemKind kind, std::string text) {
  auto item = std::make_unique<TParseItem>();
  item->kind = kind;
  item->sValue = std::move(text);
  return item;
}

}  // namespace

// Only a–z are upper-cased, and each code point is cut to its low byte; for example, "LNum" gives
// 76 + 78*256 + 85 + 77*256 = 39841, the {LNum} value row.
uint32_t TagHash(std::string_view name) {
  uint32_t hash = 0;
  bool odd = true;  // the 1st, 3rd, 5th ... character counts once, the others times 256
  for (std::size_t i = 0; i < name.size();) {
    uint32_t c = NextCodePoint(name, i);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    c &= 0xFF;
    hash += odd ? c : c * 256;
    odd = !odd;
  }
  return hash;
}

// 17818, 39320 and 40101 are kHashMem, kHashCpui and kHashOsvi, the report block hashes.
bool IsSingleTag(uint32_t hash) {
  switch (hash) {
    case 16799: case 17818: case 38039: case 38281: case 39320:
    case 39664: case 40101: case 50672: case 57843:
      return true;
    default:
      return false;
  }
}

// The first "{" and the first "}" are searched in all of `rest`, not just near its front.
bool NextToken(std::string_view& rest, TParseItem& item) {
  item.isSingle = false;
  const std::size_t open = rest.find('{');
  const std::size_t close = rest.find('}');
  auto take_text = [&](std::size_t length) {
    item.kind = TParseItemKind::ikStr;
    item.sValue.assign(rest.substr(0, length));
    rest.remove_prefix(length);
  };
  // No pair at all, or a "}" ahead of the first "{": the rest is plain text.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    take_text(rest.size());
    return true;
  }
  // The text before the brace is its own item and the brace waits for the next call, so this
  // returns false.
  if (open > 0) {
    take_text(open);
    return rest.empty();
  }
  // This applies only when exactly "{}" remains; a "{}" with more after it reaches the empty-text
  // case further down.
  if (rest == "{}") {
    item.kind = TParseItemKind::ikStr;
    item.sValue.clear();
    rest = {};
    return true;
  }
  // "{c}": one character between the braces. Only "&" and "/" are tags; any other writes itself.
  const std::size_t csize = std::min(Utf8CharSize(static_cast<unsigned char>(rest[1])), rest.size() - 1);
  if (rest.size() > 1 + csize && rest[1 + csize] == '}') {
    const std::string_view c = rest.substr(1, csize);
    item.kind = (c == "&" || c == "/") ? TParseItemKind::ikTag : TParseItemKind::ikStr;
    item.sValue.assign(c);
    rest.remove_prefix(csize + 2);
    return rest.empty();
  }
  if (rest[1] == '}') {
    item.kind = TParseItemKind::ikStr;
    item.sValue.clear();
    rest.remove_prefix(2);
    return rest.empty();
  }
  // The name runs to the first "}", so an inner "{" stays in it: "{a{b}" gives the tag "a{b".
  item.kind = TParseItemKind::ikTag;
  item.sValue.assign(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  return rest.empty();
}

TItemList Tokenize(std::string_view text, TOutputBudget& budget) {
  // Drops up to two line-end characters, such as a final CR LF.
  if (!text.empty() && IsLineEnd(text.back())) text.remove_suffix(1);
  if (!text.empty() && IsLineEnd(text.back())) text.remove_suffix(1);
  if (text.size() > budget.limit) {
    // Nothing beyond the limit can reach the lines; cut at a character boundary.
    std::size_t keep = budget.limit;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text = text.substr(0, keep);
    budget.exceeded = true;
  }
  TItemList items;
  try {
    std::string_view rest = text;
    bool done = false;
    while (!done) {
      const std::string_view before = rest;
      auto item = std::make_unique<TParseItem>();
      try {
        done = NextToken(rest, *item);
      } catch (const std::bad_alloc&) {
        // Only the failing token becomes a marker holding the unparsed remainder, and parsing ends
        // there; the items made so far are kept.
        item = MakeItem(TParseItemKind::ikStr, "#HLTag(" + std::string(before) + ")");
        done = true;
      }
      items.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    // Any other failure replaces all items with one marker, so the result still has an item.
    FreeItems(items);
    items.clear();
    items.push_back(MakeItem(TParseItemKind::ikStr,
                             "#HLParsing(" + std::string(e.what()) + ")with:(" + std::string(text) + ")"));
  }
  return items;
}

void HashTags(TItemList& items) {
  for (auto& item : items) {
    if (!item || item->kind != TParseItemKind::ikTag) continue;
    const std::string& name = item->sValue;
    const char first = name.empty() ? '\0' : name.front();
    // This yields 64, 42 and 47, which are kHashPosition, kHashFill and kHashLineBreak; "&" goes
    // through TagHash and lands on 38, kHashGroup.
    if (first == '@' || first == '*' || first == '/') {
      item->iValue = static_cast<unsigned char>(first);
    } else if (!name.empty() && name.back() == '@') {
      item->iValue = kHashPosition;
    } else {
      item->iValue = TagHash(name);
    }
    item->isSingle = IsSingleTag(item->iValue);
  }
  // A single tag in first place removes every other item; anywhere else, a single tag is itself
  // removed.
  if (items.size() >= 2) {
    const bool firstIsSingle = items.front() && items.front()->isSingle;
    for (std::size_t i = 1; i < items.size(); ++i) {
      if (firstIsSingle || (items[i] && items[i]->isSingle)) items[i].reset();
    }
    Compact(items);
  }
}

void FreeItems(TItemList& items) {
  for (auto& item : items) item.reset();
}

// Removes the null slots left by a step, keeping the order of the rest.
void Compact(TItemList& items) {
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
}

}  // namespace hx
