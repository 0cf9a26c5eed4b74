// The few lines of XML writing the document-built requests need: compact output, attributes in the
// order added, "/>" without a blank for empty elements, and the escaping the server expects.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx {

// "&" first, then "<", ">", "'" and the double quote, so replacement texts are not escaped twice.
std::string EscapeXmlValue(std::string_view value);

struct TXmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<TXmlElement> children;

  TXmlElement& AddChild(std::string child_name);
  TXmlElement& AddAttribute(std::string attr_name, std::string value);
  void WriteTo(std::string& out) const;
};

// A document: the UTF-8 declaration and one root element, each followed by a line feed.
struct TXmlDocument {
  TXmlElement root;
  std::string WriteToText() const;
};

}  // namespace hx
