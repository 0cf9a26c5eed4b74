// Sending a request and waiting for its reply in the session's reply queue.
#include "session/request_helpers.h"

#include <mutex>

#include "session/protocol.h"
#include "session/session_log.h"
#include "session/session_state.h"
#include "session/session_thread.h"

namespace hx {
namespace {

using ReplyMatch = THXMessageList::Match;

ReplyMatch RepliesTo(const std::string& ObjectName, const std::string& CommandName) {
  return [ObjectName, CommandName](const THXMessageRec& r) {
    return r.objectname == ObjectName && r.methodname == CommandName;
  };
}

std::mutex& OneAtATime() {
  static std::mutex lane;
  return lane;
}

bool IsIconReply(const THXMessageRec& r) {
  return r.objectname == "PAGING" && r.methodname == "GETEMERGENCYALERTICON" && r.memstr.has_value();
}

// Sends when the station is accepted and waits for the first record `takes` accepts; null when nothing
// is sent or nothing comes in time.
//
// Replies carry nothing that ties them to their request, so a reply that came after its wait had ended
// would be taken by the next request of its kind in place of that request's own, and every later one
// would be shifted by one. Such a reply answers nothing any more: whatever the request about to be sent
// would take is dropped first, unless another wait in progress would take it (its own reply). (A late
// reply that comes after this point can still be taken; only a request number in the protocol could tell
// it apart.) The wait claims its reply before the request goes out, so a connection that closes right
// after answering does not take the answer with it.
//
// Requests come from the window's thread and from the re-ask after a new acceptance. Two waits of one
// kind at once asked the same question of the same server, so either may take either answer. Icon
// requests differ by the name they ask for while their replies do not name it: `one_at_a_time` keeps
// them apart, each going out only once the one before it has ended (at most one wait long).
//
// No connection up: nothing could answer, so the request is not made and the caller hears "no reply" at
// once. Once written, the wait lasts until the reply, the time limit, or the close of the connection the
// request went out on, whichever comes first.
std::unique_ptr<THXMessageRec> Ask(const std::string& RequestText, const ReplyMatch& takes, const std::string& what,
                                   bool one_at_a_time) {
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;
  if (!session || !session->lconnected.load() || !session->ConnectionUp()) return nullptr;
  std::unique_lock<std::mutex> lane(OneAtATime(), std::defer_lock);
  if (one_at_a_time) {
    lane.lock();
    if (!session->ConnectionUp()) return nullptr;  // closed while the request before this one waited
  }
  if (const std::size_t stale = session->hxlist.DropUnclaimed(takes); stale > 0) {
    SessionLog("Dropped " + std::to_string(stale) + (stale == 1 ? " late reply" : " late replies") + " to " + what +
               " before asking again");
  }
  TReplyClaim claim(session->hxlist, takes);
  const std::optional<uint64_t> sent_on = session->SendXMLCommand(RequestText);
  if (!sent_on) return nullptr;
  return claim.WaitTake(std::chrono::steady_clock::now() + kReplyWaitLimit,
                        [&session, sent_on] { return session->ConnectionSerial() != *sent_on; });
}

}  // namespace

void WaitForReply(const std::string& ObjectName, const std::string& CommandName, std::string& ReplyText) {
  const std::shared_ptr<TPagingTCPClientThread> session = PagingThread;
  if (!session) return;
  std::unique_ptr<THXMessageRec> rec =
      session->hxlist.WaitTake(RepliesTo(ObjectName, CommandName), std::chrono::steady_clock::now() + kReplyWaitLimit);
  if (rec) ReplyText = std::move(rec->xmlstring);
}

void SendRequest(const std::string& ObjectName, const std::string& CommandName, const std::string& RequestText,
                 std::string& ReplyText) {
  std::unique_ptr<THXMessageRec> rec =
      Ask(RequestText, RepliesTo(ObjectName, CommandName), ObjectName + " " + CommandName, false);
  if (rec) ReplyText = std::move(rec->xmlstring);
}

void SendRequestForStream(const std::string& /*ObjectName*/, const std::string& /*CommandName*/,
                          const std::string& RequestText, std::optional<std::string>& Stream) {
  // Icon replies carry no name the station could match: the oldest icon is taken, whatever it was for.
  std::unique_ptr<THXMessageRec> rec = Ask(RequestText, &IsIconReply, "PAGING GETEMERGENCYALERTICON", true);
  if (rec) Stream = std::move(*rec->memstr);
}

std::optional<bool> ReadPagingConfigReply(const std::string& reply) {
  if (reply.empty()) return std::nullopt;
  TReceivedDocument doc;
  if (!doc.Parse(reply) || doc.RootName() != "HXAPPSERVER") return std::nullopt;
  if (doc.Attribute(0, 0) != "PAGING" || doc.Attribute(1, 0) != "GETPAGINGCONFIGSETTINGS") return std::nullopt;
  return ReadBooleanText(doc.Attribute(2, 2).value_or(""));
}

bool GetPagingConfigSettings() {
  std::string reply;
  SendRequest("PAGING", "GETPAGINGCONFIGSETTINGS", GetPagingConfigSettingsRequest(), reply);
  if (std::optional<bool> enabled = ReadPagingConfigReply(reply)) NotificationsEnabled.store(*enabled);
  return !reply.empty();
}

}  // namespace hx
