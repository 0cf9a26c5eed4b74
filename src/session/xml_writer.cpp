// The few lines of XML writing the document-built requests need.
#include "session/xml_writer.h"

namespace hx {

// Works in a single pass over the input, so no replacement text is ever scanned again; for example
// a&<"b comes out as a&amp;&lt;&quot;b. The output starts with room for the input's length and
// grows past it only when something is escaped.
std::string EscapeXmlValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

TXmlElement& TXmlElement::AddChild(std::string child_name) {
  children.push_back(TXmlElement{std::move(child_name), {}, {}});
  return children.back();
}

TXmlElement& TXmlElement::AddAttribute(std::string attr_name, std::string value) {
  attributes.emplace_back(std::move(attr_name), std::move(value));
  return *this;
}

// Appends to `out` recursively, depth first. Only attribute values are escaped; names go out as
// given. An element with attributes but no children still closes with "/>"; for example an element
// a with x="1" writes <a x="1"/>.
void TXmlElement::WriteTo(std::string& out) const {
  out += '<';
  out += name;
  for (const auto& [attr_name, value] : attributes) {
    out += ' ';
    out += attr_name;
    out += "=\"";
    out += EscapeXmlValue(value);
    out += '"';
  }
  if (children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const TXmlElement& child : children) child.WriteTo(out);
  out += "</";
  out += name;
  out += '>';
}

// The root is written only after the declaration and its line feed.
std::string TXmlDocument::WriteToText() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  root.WriteTo(out);
  out += '\n';
  return out;
}

}  // namespace hx
