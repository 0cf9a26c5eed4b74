// The requests built as XML documents.
#include "session/request_documents.h"

namespace hx {
namespace {

std::string ParameterRequest(const char* object, const char* command, const char* attribute,
                             const std::string& value) {
  // Builds the skeleton and adds one PARAMETERS child carrying the single attribute. The written
  // text is then cut down to the root.
  TXmlDocument doc = NewRequestDocument(object, command);
  doc.root.AddChild("PARAMETERS").AddAttribute(attribute, value);
  return StripXMLProlog(doc.WriteToText());
}

}  // namespace

TXmlDocument NewRequestDocument(const std::string& ObjectName, const std::string& CommandName) {
  TXmlDocument doc;
  doc.root.name = "HXAPPCLIENT";
  // HXOBJECTCOUNT is added before HXCOMMAND, so in the written text they stand in this order.
  doc.root.AddChild("HXOBJECTCOUNT").AddAttribute("NAME", ObjectName);
  doc.root.AddChild("HXCOMMAND").AddAttribute("NAME", CommandName);
  return doc;
}

std::string StripXMLProlog(std::string_view Text) {
  const std::size_t p = Text.find("HXAPPCLIENT");
  // At position 0 there is no byte before the name to keep.
  if (p == std::string_view::npos || p == 0) return {};
  // Keeps the byte just before the name, the "<" of the root tag in written text.
  std::string_view rest = Text.substr(p - 1);
  // Count characters, not bytes, and never cut a UTF-8 sequence in two.
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < rest.size()) {
    // Only bytes that are not UTF-8 continuation bytes start a character. The loop stops on the
    // lead byte of the character past the limit, so "é" (two bytes) counts once and is never
    // split.
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) {
      if (chars == kMaxStrippedChars) break;
      ++chars;
    }
    ++i;
  }
  return std::string(rest.substr(0, i));
}

std::string ActivateAlertRequest(const std::string& caption) {
  return ParameterRequest("NOTIFICATION", "ACTIVATEALERT", "NAME", caption);
}

std::string StopAlertRequest(const std::string& caption) {
  return ParameterRequest("NOTIFICATION", "STOPALERT", "NAME", caption);
}

// Unlike activate and stop, this request addresses PAGING and names the notification in CAPTION.
std::string GetEmergencyAlertIconRequest(const std::string& notification_name) {
  return ParameterRequest("PAGING", "GETEMERGENCYALERTICON", "CAPTION", notification_name);
}

}  // namespace hx
