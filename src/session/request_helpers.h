// Sending a request and waiting for its reply in the session's reply queue (the operator's thread, and the
// window's re-ask after a new acceptance).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace hx {

// How long a wait looks for its reply: a look is made at once and then each time the session files a
// record; the program's end cuts it short.
inline constexpr std::chrono::milliseconds kReplyWaitLimit{2000};

// Sends when the station is accepted and a connection is up, then waits for the oldest reply with this
// object and command, until the wait limit or the close of the connection the request went out on;
// ReplyText is left as passed when nothing is sent or nothing comes. Any thread.
void SendRequest(const std::string& ObjectName, const std::string& CommandName, const std::string& RequestText,
                 std::string& ReplyText);
// The same for an icon request: Stream gets a copy of the oldest icon payload, or stays unset. Icon
// requests go out one at a time whichever thread makes them, since their replies do not name the icon.
void SendRequestForStream(const std::string& ObjectName, const std::string& CommandName,
                          const std::string& RequestText, std::optional<std::string>& Stream);
// A wait alone, for a reply to a request sent some other way: the reply is claimed only from the call on
// (SendRequest claims its reply before the request goes out).
void WaitForReply(const std::string& ObjectName, const std::string& CommandName, std::string& ReplyText);

// Whether a GETPAGINGCONFIGSETTINGS reply says notifications are enabled; none for a reply of
// another form (no document, another root or command, no Boolean text at child 2, attribute 2).
std::optional<bool> ReadPagingConfigReply(const std::string& reply);

// Asks the server whether notifications are enabled and stores the answer in NotificationsEnabled;
// no reply, or a reply of another form, leaves it as it was. True when a reply came.
bool GetPagingConfigSettings();

}  // namespace hx
