// The server command protocol: frames, value texts, fixed requests and positional reading.
#include "session/protocol.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <limits>

#include "platform/code_page.h"
#include "session/xml_writer.h"

namespace hx {
namespace {

// The position of each text is its THXAudioFormat value: AudioFormatFromText casts the index it
// finds, and AudioFormatText indexes back, so "ULAW" at index 1 maps to uLaw and back again. The
// order here must follow the enum.
constexpr std::array<const char*, 7> kFormatTexts = {"MP3", "ULAW", "ALAW", "PCM", "ULAWMP3", "ULAWPCM", "ULAWALAW"};

constexpr const char* kRequestHead = "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"";
constexpr const char* kRequestCommandEnd = "\"></HXCOMMAND>";
constexpr const char* kRequestTail = "</HXAPPCLIENT>";

// Joins the fixed head, the command name and the tail without escaping. This holds only because
// every caller passes a literal such as "LISTZONES", which gives
// ...NAME="LISTZONES"></HXCOMMAND></HXAPPCLIENT>.
std::string FixedRequest(const char* command) {
  return std::string(kRequestHead) + command + kRequestCommandEnd + kRequestTail;
}

// Folds only ASCII A to Z. Every other byte, including each byte of a UTF-8 sequence, must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only space, tab, CR and LF count as blank, and an empty text is blank.
bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// Calls `visit` with each child of the root that takes a position, in document order, until it returns
// false. Elements and comments always take one; text only once the first child element has passed.
template <typename Visit>
void ForEachPositioned(const pugi::xml_node& root, Visit&& visit) {
  // Text before the first child element never takes a position. In <R>x<A/>y<B/></R>, "x" is
  // skipped, A is position 0, "y" is 1 and B is 2.
  bool element_seen = false;
  for (pugi::xml_node node : root.children()) {
    bool positioned = false;
    switch (node.type()) {
      case pugi::node_element:
        element_seen = true;
        positioned = true;
        break;
      case pugi::node_comment:
        positioned = true;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        positioned = element_seen && !IsBlank(node.value());
        break;
      default:
        break;
    }
    if (positioned && !visit(node)) return;
  }
}

}  // namespace

std::optional<THXAudioFormat> AudioFormatFromText(std::string_view text) {
  for (std::size_t i = 0; i < kFormatTexts.size(); ++i) {
    if (text == kFormatTexts[i]) return static_cast<THXAudioFormat>(i);
  }
  return std::nullopt;
}

// A value outside the enum's range gives empty text instead of reading past the array.
const char* AudioFormatText(THXAudioFormat format) {
  const auto i = static_cast<std::size_t>(format);
  return i < kFormatTexts.size() ? kFormatTexts[i] : "";
}

std::optional<int32_t> ReadIntegerText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The sum is built in 64 bits and stops one past the int32 maximum. The extra step lets
  // "-2147483648" through: it builds 2147483648 and is then negated.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The check runs after each digit, so a long run of digits ends here before it can overflow 64
    // bits. Leading zeros such as "007" still pass.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // Only a positive result can be out of range by now. "+2147483648" is refused here, while its
  // negative passed above.
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<bool> ReadBooleanText(std::string_view text) {
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  // A decimal number of any size: only whether it is zero matters.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // A bare sign or an empty text gives none. "-0" reads as false and "0010" as true.
  if (digits.empty()) return std::nullopt;
  bool nonzero = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    nonzero = nonzero || c != '0';
  }
  return nonzero;
}

std::string EncodeFrame(std::string_view utf8_text) {
  const std::string body = AnsiEncode(utf8_text);
  // The byte count of the ANSI-encoded body goes in as four bytes, high byte first. A 300-byte
  // body gives 00 00 01 2C.
  const auto n = static_cast<uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  frame += static_cast<char>((n >> 24) & 0xFF);
  frame += static_cast<char>((n >> 16) & 0xFF);
  frame += static_cast<char>((n >> 8) & 0xFF);
  frame += static_cast<char>(n & 0xFF);
  frame += body;
  return frame;
}

std::string ListZonesRequest() { return FixedRequest("LISTZONES"); }
std::string GetEmergencyAlertListRequest() { return FixedRequest("GETEMERGENCYALERTLIST"); }
std::string GetPagingConfigSettingsRequest() { return FixedRequest("GETPAGINGCONFIGSETTINGS"); }

std::string SendPageRequest(const std::vector<std::string>& zone_names, const std::string& ip_address) {
  std::string text = std::string(kRequestHead) + "SENDPAGE" + kRequestCommandEnd;
  // ZONECOUNT is the number of names passed, so it always agrees with the ZONE elements that
  // follow.
  text += "<PARAMETERS ZONECOUNT=\"" + std::to_string(zone_names.size()) + "\" IPADDRESS=\"";
  text += EscapeXmlValue(ip_address) + "\"></PARAMETERS>";
  for (const std::string& name : zone_names) text += "<ZONE NAME=\"" + EscapeXmlValue(name) + "\"></ZONE>";
  text += kRequestTail;
  return text;
}

// Holds handles into doc_. They are valid only while that document is loaded, which is why Parse
// clears them whenever it resets it.
struct TReceivedDocument::Positions {
  std::vector<pugi::xml_node> nodes;
};

TReceivedDocument::TReceivedDocument()
    : doc_(std::make_unique<pugi::xml_document>()), positions_(std::make_unique<Positions>()) {}
TReceivedDocument::~TReceivedDocument() = default;

bool TReceivedDocument::Parse(const std::string& utf8_text) {
  // Both are reset first, so a failed parse never leaves positions from an earlier reply.
  doc_->reset();
  positions_->nodes.clear();
  // load_buffer copies the text into storage of its own, so the parser never reads our buffer in place.
  // As a fragment, text outside the root stays visible (a document load drops it silently).
  const pugi::xml_parse_result result =
      doc_->load_buffer(utf8_text.data(), utf8_text.size(),
                        pugi::parse_default | pugi::parse_comments | pugi::parse_fragment, pugi::encoding_utf8);
  if (!result) return false;
  // One root element and nothing but blanks, comments or processing instructions around it: anything
  // else is no well-formed document, and acting on part of it would apply junk.
  std::size_t elements = 0;
  for (pugi::xml_node node : doc_->children()) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) ++elements;
    // Top-level text, or a second root element, makes the input no single document.
    if (type == pugi::node_pcdata || type == pugi::node_cdata || elements > 1) {
      doc_->reset();
      return false;
    }
  }
  if (elements != 1) return false;
  ForEachPositioned(doc_->document_element(), [&](const pugi::xml_node& node) {
    positions_->nodes.push_back(node);
    return true;
  });
  return true;
}

std::string TReceivedDocument::RootName() const { return doc_->document_element().name(); }

std::size_t TReceivedDocument::ChildCount() const { return positions_->nodes.size(); }

namespace {

// Out of range gives a null node, which every reader turns into none with !node.
pugi::xml_node ChildAt(const std::vector<pugi::xml_node>& nodes, std::size_t index) {
  return index < nodes.size() ? nodes[index] : pugi::xml_node();
}

}  // namespace

std::optional<std::string> TReceivedDocument::Attribute(std::size_t child, std::size_t attribute) const {
  const pugi::xml_node node = ChildAt(positions_->nodes, child);
  if (!node) return std::nullopt;
  // Counts down to attribute j. An index past the last attribute yields empty text, not none.
  for (pugi::xml_attribute attr : node.attributes()) {
    if (attribute == 0) return std::string(attr.value());
    --attribute;
  }
  return std::string();
}

std::optional<std::size_t> TReceivedDocument::AttributeCount(std::size_t child) const {
  const pugi::xml_node node = ChildAt(positions_->nodes, child);
  if (!node) return std::nullopt;
  std::size_t n = 0;
  for (pugi::xml_attribute attr : node.attributes()) n += attr ? 1 : 0;
  return n;
}

std::optional<std::string> TReceivedDocument::Text(std::size_t child) const {
  const pugi::xml_node node = ChildAt(positions_->nodes, child);
  if (!node) return std::nullopt;
  // A comment or text position returns its own value. An element returns the text of its first
  // character-data child, so <COUNT>12</COUNT> gives "12".
  if (node.type() != pugi::node_element) return std::string(node.value());
  return std::string(node.child_value());
}

// Example: child 2 says 5 and there are 6 positions, so present is 3 and the length is 3. With
// most at 2, dropped becomes 1 and 2 is returned. `dropped` is written only when the length is
// cut.
std::size_t ListReplyLength(const TReceivedDocument& doc, std::size_t kept, std::size_t most,
                            std::size_t* dropped) {
  std::size_t length = kept;
  if (const auto count_text = doc.Text(2)) {
    if (const auto count = ReadIntegerText(*count_text); count && *count >= 0) length = static_cast<std::size_t>(*count);
  }
  // Positions 0 to 2 are the object, the command and the count, so entries start at 3.
  const std::size_t present = doc.ChildCount() > 3 ? doc.ChildCount() - 3 : 0;
  length = std::min(length, present);
  if (length > most) {
    if (dropped != nullptr) *dropped = length - most;
    length = most;
  }
  return length;
}

}  // namespace hx
