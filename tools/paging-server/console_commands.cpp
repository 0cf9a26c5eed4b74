// Console commands of the paging-server program.
#include "console_commands.h"

#include <string>

namespace hxtest {
namespace {

// The same text is printed by "help", after every unknown command, and by the program's usage text
// through ConsoleHelp.
constexpr const char* kHelp =
    "console commands (one a line on standard input):\n"
    "  enable | disable       notifications on or off, pushed to every station\n"
    "  activate NAME          tell every station that notification NAME is active (NOTIFICATIONACTIVATED)\n"
    "  stop NAME              tell every station that notification NAME has stopped (NOTIFICATIONSTOPPED)\n"
    "  busy on|off            refuse page requests as busy with another page, or accept them again\n"
    "  disconnect             close every station connection (stations connect again)\n"
    "  status                 connections, requests and datagrams so far\n"
    "  help                   this list\n"
    "  quit | exit            end the program\n";

// Strips spaces and tabs from both ends, plus a trailing carriage return, so a line typed with
// CRLF endings still matches; for example " busy on\r" becomes "busy on".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* ConsoleHelp() { return kHelp; }

bool RunConsoleCommand(PagingServer& server, std::string_view line, std::ostream& out) {
  line = Trim(line);
  // Only the first blank splits the line: "busy   on" gives the word "busy" and, after trimming
  // the rest, the argument "on"; with no blank the argument is empty.
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view arg = blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank + 1));

  // An empty or blank-only line does nothing and keeps the program running.
  if (word.empty()) return true;
  if (word == "quit" || word == "exit") return false;
  if (word == "enable" || word == "disable") {
    const bool on = word == "enable";
    // The configuration follows the push, so a later GETPAGINGCONFIGSETTINGS agrees with it.
    server.SetNotificationsEnabled(on);
    on ? server.PushEnableNotification() : server.PushDisableNotification();
  } else if (word == "activate" && !arg.empty()) {
    server.PushNotificationActivated(std::string(arg));
  } else if (word == "stop" && !arg.empty()) {
    server.PushNotificationStopped(std::string(arg));
  } else if (word == "busy" && (arg == "on" || arg == "off")) {
    server.SetBusy(arg == "on");
  } else if (word == "disconnect") {
    server.DisconnectAll();
  } else if (word == "help") {
    out << kHelp << std::flush;
  } else if (word == "status") {
    out << "connections " << server.ConnectionCount() << " accepted " << server.ConnectionsAccepted()
        << " requests " << server.Requests().size() << " datagrams " << server.Datagrams().size() << std::endl;
  } else {
    // Known words with a missing or wrong argument also land here, such as "activate" alone or
    // "busy maybe"; the trimmed line is echoed back.
    out << "unknown command: " << line << "\n" << kHelp << std::flush;
  }
  // Only quit and exit return false, so a mistyped command never ends the program.
  return true;
}

}  // namespace hxtest
