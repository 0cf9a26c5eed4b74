// Request reading and reply writing of the stand-in server.
#include "server_documents.h"

#include <pugixml.hpp>

#include "wire_text.h"

namespace hxtest::docs {
namespace {

using wire::Element;

// Every reply starts by naming the object and command it answers.
Element ReplyRoot(const std::string& object, const std::string& command) {
  Element root{"HXAPPSERVER", {}, {}, {}};
  root.children.push_back(Element{"HXOBJECT", {{"NAME", object}}, {}, {}});
  root.children.push_back(Element{"HXCOMMAND", {{"NAME", command}}, {}, {}});
  return root;
}

// Success is RESULT "S" with ERROR "0"; failures use "E" with a code, as the calls below show.
Element Status(std::string result, std::string error) {
  return Element{"STATUS", {{"RESULT", std::move(result)}, {"ERROR", std::move(error)}}, {}, {}};
}

// Returns the first notification with that exact name, or nullptr. SetNotifications does not check
// names, so duplicates can exist there.
const Notification* FindNotification(const ServerConfig& state, const std::string& name) {
  for (const Notification& n : state.notifications) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

void AddPagingResults(Element& root, const ParsedRequest& request, const ServerConfig& state, Reply& reply) {
  const std::string& cmd = request.command;
  if (cmd == "LISTZONES") {
    // ZONECOUNT comes before the ZONE elements and equals their number.
    root.children.push_back(Element{"ZONECOUNT", {}, std::to_string(state.zones.size()), {}});
    for (const Zone& z : state.zones) root.children.push_back(Element{"ZONE", {{"ID", z.id}, {"NAME", z.name}}, {}, {}});
  } else if (cmd == "GETEMERGENCYALERTLIST") {
    root.children.push_back(Element{"ALERTCOUNT", {}, std::to_string(state.notifications.size()), {}});
    for (const Notification& n : state.notifications) root.children.push_back(Element{"ALERT", {{"NAME", n.name}}, {}, {}});
  } else if (cmd == "GETPAGINGCONFIGSETTINGS") {
    root.children.push_back(Status("S", "0").Attr("NOTIFICATIONSENABLED", state.notifications_enabled ? "1" : "0"));
  } else if (cmd == "SENDPAGE") {
    // Busy answers with the bare pair a station must recognise, nothing more.
    if (state.busy) {
      root.children.push_back(Status("E", "-2012"));
    } else {
      // When page_rtp_text is set it is sent as written, whatever page_rtp says: "yes" gives
      // RTP="yes".
      root.children.push_back(Status("S", "0").Attr("AUDIOFORMAT", state.page_format).Attr("RTP", state.page_rtp_text.value_or(state.page_rtp ? "1" : "0")));
    }
  } else if (cmd == "GETEMERGENCYALERTICON") {
    // An unknown caption gets an empty icon rather than silence, so the station's wait ends at once.
    const Notification* n = FindNotification(state, request.Parameter("CAPTION"));
    // The raw icon goes in payload for sending after the frame. SIZE is its byte length, 0 for an
    // unknown caption or an empty icon.
    if (n != nullptr) reply.payload = n->icon;
    root.children.push_back(Element{"ICON", {{"SIZE", std::to_string(reply.payload.size())}}, {}, {}});
  } else {
    // Any other PAGING command gets the generic error pair.
    root.children.push_back(Status("E", "-1"));
  }
}

}  // namespace

// Linear search returning the first match. A missing key and an empty value both give "".
std::string ParsedRequest::Parameter(std::string_view key) const {
  for (const auto& [k, v] : parameters) {
    if (k == key) return v;
  }
  return {};
}

std::optional<ParsedRequest> ParseRequest(std::string_view payload_1252) {
  // Converted to UTF-8 first, because the parser is told the buffer is UTF-8.
  const std::string text = wire::Cp1252ToUtf8(payload_1252);
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "HXAPPCLIENT") return std::nullopt;
  // The object and command must be the root's first two child nodes. Text before HXOBJECT, or a
  // root with fewer than two children, fails the element-type check below.
  const pugi::xml_node object = root.first_child();
  const pugi::xml_node command = object.next_sibling();
  if (object.type() != pugi::node_element || command.type() != pugi::node_element) return std::nullopt;
  const std::string_view object_tag = object.name();
  if (object_tag != "HXOBJECT" && object_tag != "HXOBJECTCOUNT") return std::nullopt;
  if (std::string_view(command.name()) != "HXCOMMAND") return std::nullopt;
  ParsedRequest r;
  // A missing NAME attribute gives an empty string rather than a failure.
  r.object = object.attribute("NAME").value();
  r.command = command.attribute("NAME").value();
  for (pugi::xml_node n = command.next_sibling(); n; n = n.next_sibling()) {
    const std::string_view name = n.name();
    // Only the first PARAMETERS element is read; later ones are ignored. ZONE elements are
    // collected wherever they follow the command.
    if (name == "PARAMETERS" && r.parameters.empty()) {
      for (const pugi::xml_attribute a : n.attributes()) r.parameters.emplace_back(a.name(), a.value());
    } else if (name == "ZONE") {
      r.zones.emplace_back(n.attribute("NAME").value());
    }
  }
  return r;
}

std::string Greeting(const std::string& accepted_text, const std::optional<std::string>& format) {
  Element root{"HXSERVER", {}, {}, {}};
  root.children.push_back(Element{"HXOBJECT", {{"NAME", "WELCOME"}}, {}, {}});
  root.children.push_back(Element{"HXCOMMAND", {{"NAME", "WELCOME"}}, {}, {}});
  // ACCEPTED carries accepted_text unchanged, so unusual values reach the station as configured.
  Element status{"STATUS", {{"SERVER", "Stand-in"}, {"VERSION", "1"}, {"ACCEPTED", accepted_text}}, {}, {}};
  if (format) status.Attr("AUDIOFORMAT", *format);
  root.children.push_back(std::move(status));
  return wire::WriteDocument(root);
}

Reply BuildReply(const ParsedRequest& request, const ServerConfig& state) {
  Reply reply;
  Element root = ReplyRoot(request.object, request.command);
  // Object and command names are matched case-sensitively.
  if (request.object == "PAGING") {
    AddPagingResults(root, request, state, reply);
  } else if (request.object == "NOTIFICATION" &&
             (request.command == "ACTIVATEALERT" || request.command == "STOPALERT")) {
    // The server does not check the caption against its list: tests activate whatever they name.
    reply.caption = request.Parameter("NAME");
    // Only the push kind is set here; the caller sends the push after the reply.
    reply.push = request.command == "ACTIVATEALERT" ? PushKind::kActivated : PushKind::kStopped;
    root.children.push_back(Status("S", "0"));
  } else {
    root.children.push_back(Status("E", "-1"));
  }
  reply.document = wire::WriteDocument(root);
  return reply;
}

std::string NotificationPush(const std::string& event, const std::optional<std::string>& caption) {
  Element root = ReplyRoot("NOTIFICATION", event);
  // Enable and disable pushes pass no caption, so they carry no NOTIFICATION element.
  if (caption) root.children.push_back(Element{"NOTIFICATION", {{"NAME", *caption}}, {}, {}});
  return wire::WriteDocument(root);
}

}  // namespace hxtest::docs
