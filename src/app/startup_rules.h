// The small decisions of start-up that need no window: the program folder, the `startup` parameter,
// the bounds of the waits and the fixed texts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

inline constexpr const char* kApplicationTitle = "Halvorix Paging Station";
inline constexpr const char* kInstanceName = "halvorix-paging";
inline constexpr const char* kStartLogLine = "Starting Halvorix Paging Station";

// The formats the program uses wherever it shows a date or time of its own (the log keeps its fixed
// "yyyy-mm-dd hh:mm:ss"); the desktop's regional formats are never taken over.
inline constexpr const char* kShortDateFormat = "M/d/yyyy";
inline constexpr const char* kLongTimeFormat = "hh:mm:ss AP";
inline constexpr const char* kShortTimeFormat = "h:mm:ss";
inline constexpr char kDateSeparator = '/';

// Lines joined by carriage returns, an empty line after the second. The last three name what a Linux
// desktop has for finding the other copy: a process viewer showing every user's processes, and this
// program's own file name (which is also the name `ps` shows for it).
inline constexpr const char* kOtherAccountWarning =
    "Warning: Halvorix is running from another account on this system.\r"
    "Please stop Halvorix on the other account or run Halvorix from the other account.\r"
    "\r"
    "If you do not know which account Halvorix is running on,\r"
    "Use a process viewer such as System Monitor, or run ps -eo user,comm in a terminal,\r"
    "and make it show the processes of all users.\r"
    "Then, look for process name halvorix-paging and look at the User Name";

// How often start-up looks whether the server has answered the connection.
inline constexpr std::chrono::milliseconds kSessionPollInterval{20};
// A server that accepts the connection but never greets (or a greeting that refuses the station) sets
// neither outcome flag; after this long start-up treats the attempt as failed and asks for the settings,
// rather than waiting for ever with no window. Above the connect time-out of one attempt (5 s).
inline constexpr std::chrono::milliseconds kSessionWaitLimit{10000};
// How long the end waits for the session thread. Every blocking step of its body (lookup, connect, read,
// pause) also wakes on the terminate request, so it ends within milliseconds whatever the server or the
// resolver does; this bound only guards against the unforeseen.
inline constexpr std::chrono::milliseconds kSessionEndWait{12000};

// The folder part of an absolute executable path, up to and including its last "/".
inline std::string ProgramFolderOf(std::string_view exe_path) {
  const std::size_t slash = exe_path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(exe_path.substr(0, slash + 1));
}

// True when any argument, the program's own path included, is the word "startup" in any letter case;
// an argument holding anything more (a leading slash, a value behind it) does not count.
inline bool IsStartedHidden(const std::vector<std::string>& args) {
  constexpr std::string_view word = "startup";
  for (const std::string& arg : args) {
    if (arg.size() != word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      const char c = arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] - 'A' + 'a') : arg[i];
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace hx
