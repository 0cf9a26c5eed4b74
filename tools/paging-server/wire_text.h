// Text on the stand-in server's wire: Windows-1252 <-> UTF-8, XML escaping, a compact XML writer and
// frame counts. Written independently of the station's own codec so the two can check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hxtest::wire {

// Largest frame count the server accepts from a station; anything larger (or negative) is hostile.
inline constexpr std::int32_t kMaxFrameBytes = 16 * 1024 * 1024;

// UTF-8 -> Windows-1252. A character 1252 lacks, or a malformed UTF-8 sequence, becomes "?".
std::string Utf8ToCp1252(std::string_view utf8);
// Windows-1252 -> UTF-8. The five bytes 1252 leaves undefined map to the C1 controls of the same value.
std::string Cp1252ToUtf8(std::string_view bytes);

// Escapes & < > " ' and the line-break characters, so any text survives as an attribute value.
std::string EscapeXml(std::string_view text);

// One element of a document the server writes: attributes in order, then either text or children.
struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<Element> children;

  Element& Attr(std::string key, std::string value) {
    attributes.emplace_back(std::move(key), std::move(value));
    return *this;
  }
};

// Writes the element compactly (no declaration, no indentation, "<NAME/>" when empty), as UTF-8.
std::string WriteDocument(const Element& root);

// 4-byte big-endian count, and its reading back as a signed value.
std::string CountBytes(std::int32_t n);
std::int32_t ReadCount(std::string_view four_bytes);

// A whole frame: the count of the encoded bytes, then the document encoded in 1252.
std::string Frame(std::string_view utf8_document);

}  // namespace hxtest::wire
