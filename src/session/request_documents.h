// The requests built as XML documents (notification activate/stop and icon requests): the document
// skeleton, the cut that drops the declaration, and the three builders.
#pragma once

#include <string>
#include <string_view>

#include "session/xml_writer.h"

namespace hx {

inline constexpr std::size_t kMaxStrippedChars = 100000;

// A document whose root HXAPPCLIENT holds HXOBJECTCOUNT NAME=object and HXCOMMAND NAME=command.
TXmlDocument NewRequestDocument(const std::string& ObjectName, const std::string& CommandName);
// The text from the "<" before the first "HXAPPCLIENT" to the end (at most 100000 characters);
// empty when there is none or it stands at the very start.
std::string StripXMLProlog(std::string_view Text);

std::string ActivateAlertRequest(const std::string& caption);
std::string StopAlertRequest(const std::string& caption);
std::string GetEmergencyAlertIconRequest(const std::string& notification_name);

}  // namespace hx
