// Sending a request and waiting for its reply in the session's reply queue.
#include "session/request_helpers.h"

#include <functional>

#include "session/protocol.h"
#include "session/session_state.h"
#include "session/session_thread.h"

namespace hx {
namespace {

// Waits in the session's queue for the first record `match` accepts; null when none comes in time.
std::unique_ptr<THXMessageRec> WaitInQueue(const std::function<bool(const THXMessageRec&)>& match) {
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;
  if (!session) return nullptr;
  return session->hxlist.WaitTake(match, std::chrono::steady_clock::now() + kReplyWaitLimit);
}

bool SendIfAccepted(const std::string& RequestText) {
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;
  if (!session || !session->lconnected.load()) return false;
  session->SendXMLCommand(RequestText);
  return true;
}

}  // namespace

void WaitForReply(const std::string& ObjectName, const std::string& CommandName, std::string& ReplyText) {
  std::unique_ptr<THXMessageRec> rec = WaitInQueue([&](const THXMessageRec& r) {
    return r.objectname == ObjectName && r.methodname == CommandName;
  });
  if (rec) ReplyText = std::move(rec->xmlstring);
}

void WaitForIconReply(std::optional<std::string>& Stream) {
  std::unique_ptr<THXMessageRec> rec = WaitInQueue([](const THXMessageRec& r) {
    return r.objectname == "PAGING" && r.methodname == "GETEMERGENCYALERTICON" && r.memstr.has_value();
  });
  if (rec) Stream = std::move(*rec->memstr);
}

void SendRequest(const std::string& ObjectName, const std::string& CommandName, const std::string& RequestText,
                 std::string& ReplyText) {
  if (!SendIfAccepted(RequestText)) return;
  WaitForReply(ObjectName, CommandName, ReplyText);
}

void SendRequestForStream(const std::string& /*ObjectName*/, const std::string& /*CommandName*/,
                          const std::string& RequestText, std::optional<std::string>& Stream) {
  // Icon replies carry no name the station could match: the oldest icon is taken, whatever it was for.
  if (!SendIfAccepted(RequestText)) return;
  WaitForIconReply(Stream);
}

std::optional<bool> ReadPagingConfigReply(const std::string& reply) {
  if (reply.empty()) return std::nullopt;
  TReceivedDocument doc;
  if (!doc.Parse(reply) || doc.RootName() != "HXAPPSERVER") return std::nullopt;
  if (doc.Attribute(0, 0) != "PAGING" || doc.Attribute(1, 0) != "GETPAGINGCONFIGSETTINGS") return std::nullopt;
  return ReadBooleanText(doc.Attribute(2, 2).value_or(""));
}

void GetPagingConfigSettings() {
  std::string reply;
  SendRequest("PAGING", "GETPAGINGCONFIGSETTINGS", GetPagingConfigSettingsRequest(), reply);
  if (std::optional<bool> enabled = ReadPagingConfigReply(reply)) NotificationsEnabled.store(*enabled);
}

}  // namespace hx
