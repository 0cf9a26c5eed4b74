// Windows-1252 table, XML escaping and the compact writer of the stand-in server.
#include "wire_text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace hxtest::wire {
namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes 1252 leaves undefined.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Bytes outside 0x80..0x9F equal their Latin-1 code points; for example 0x80 gives U+20AC, while
// the undefined 0x81 gives U+0081.
char32_t DecodeByte(unsigned char b) {
  if (b < 0x80 || b >= 0xA0) return b;
  const char32_t cp = kHighControls[b - 0x80];
  return cp != 0 ? cp : b;
}

// ASCII and 0xA0..0xFF pass through unchanged; anything else is searched in the 32-entry table,
// where undefined slots match their own byte value so those C1 controls round-trip; for example
// U+2122 is found at index 0x19 and gives 0x99.
int EncodeCodePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    const char32_t mapped = kHighControls[i] != 0 ? kHighControls[i] : static_cast<char32_t>(0x80 + i);
    if (mapped == cp) return static_cast<int>(0x80 + i);
  }
  return '?';
}

// For example, U+20AC gives E2 82 AC: 0x20AC>>12 is 2, bits 6..11 are 0x02, and the low six bits
// are 0x2C.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `pos`; returns the code point (or U+FFFD when malformed) and advances.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  // Requires pos < s.size(); the loop in Utf8ToCp1252 guarantees it.
  const auto lead = static_cast<unsigned char>(s[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or a lead of 0xF8 or above consumes only that one byte.
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    // On a truncated or broken sequence, pos stays on the offending byte, so it is decoded again
    // as the next lead.
    if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF, and
  // UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

void WriteElement(std::string& out, const Element& e) {
  out += '<';
  out += e.name;
  for (const auto& [key, value] : e.attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    out += EscapeXml(value);
    out += '"';
  }
  // Text is written before the children; only an element with neither text nor children closes
  // itself.
  if (e.children.empty() && e.text.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  out += EscapeXml(e.text);
  for (const Element& child : e.children) WriteElement(out, child);
  out += "</";
  out += e.name;
  out += '>';
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) out += static_cast<char>(EncodeCodePoint(NextCodePoint(utf8, pos)));
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) AppendUtf8(out, DecodeByte(static_cast<unsigned char>(c)));
  return out;
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A parser would fold raw line breaks in an attribute into blanks.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string WriteDocument(const Element& root) {
  std::string out;
  WriteElement(out, root);
  return out;
}

// The cast to unsigned keeps the two's-complement bits, so negative values encode too; for example
// 300 gives 00 00 01 2C.
std::string CountBytes(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// Requires at least four bytes. A set top bit reads back as a negative count, which HandleFrames
// rejects.
std::int32_t ReadCount(std::string_view four_bytes) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u = (u << 8) | static_cast<unsigned char>(four_bytes[i]);
  return static_cast<std::int32_t>(u);
}

std::string Frame(std::string_view utf8_document) {
  const std::string bytes = Utf8ToCp1252(utf8_document);
  // A document larger than a count can say is a programming error in a test; cut rather than wrap.
  const auto n = static_cast<std::int32_t>(
      std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  // The count is of the 1252 bytes, not the UTF-8 input: "é" is two bytes in UTF-8 but frames as
  // 00 00 00 01 E9.
  return CountBytes(n) + bytes.substr(0, static_cast<std::size_t>(n));
}

}  // namespace hxtest::wire
