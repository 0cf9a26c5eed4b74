// The command line of halvorix-page (see page_options.h).
#include "cli/page_options.h"

#include <charconv>

#include "cli/page_failure.h"
#include "platform/ip_port.h"

namespace hx::page {
namespace {

// The help text opens with this line, so the usage shown by --help and this line always match.
const char* const kUsageLine = "usage: halvorix-page [OPTIONS] COMMAND [ARGUMENTS]";

// Every command-line fault ends the run with kUsage, and its message points the user to --help.
PageFailure UsageError(const std::string& why) {
  return PageFailure(kUsage, why + " (halvorix-page --help shows the usage)");
}

}  // namespace

// The whole text must be the number: from_chars stops at the first non-digit, so "80x" reads 80
// but leaves `at` on the "x" and is refused, as are an empty text, a sign and a value that
// overflows int; IsIpPort then judges the range.
std::optional<int> ReadPortArgument(const std::string& text) {
  int value = 0;
  const char* const end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end || !IsIpPort(value)) return std::nullopt;
  return value;
}

// Works in two passes: options are taken wherever they stand and every other word is kept in
// order, then the first kept word is the command and the rest its arguments.
PageOptions ParsePageOptions(const std::vector<std::string>& args) {
  PageOptions options;
  std::vector<std::string> words;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty word and a lone "-" are words, not options, and after "--" every word is a word, so
    // "send -- -x.mp3 Lobby" sends the file named "-x.mp3".
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Returns at once: a later unknown option or a missing command goes unreported, while a fault
    // met earlier, as in "--bogus --help", still throws.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
      continue;
    }
    // Options with a value: "--server HOST" or "--server=HOST".
    std::string name = arg;
    std::optional<std::string> value;
    // Only the first "=" splits, so "--server=a=b" gives the value "a=b"; "--quiet=1" keeps the
    // name "--quiet=1" and is refused as unknown.
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--server" && name != "--port" && name != "--udp-port" && name != "--settings") {
      throw UsageError("unknown option: \"" + arg + "\"");
    }
    // The next word is taken whatever it looks like, so "--server --port" sets the server to
    // "--port"; a word taken this way is never a command word.
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    if (name == "--server") {
      // An empty server is refused here, while an empty --settings value passes through unchecked.
      if (value->empty()) throw UsageError("--server needs a host name or address");
      options.server = *value;
    } else if (name == "--settings") {
      options.settings = *value;
    } else {
      // Both port options share one reading; the name picks which member gets the value.
      const std::optional<int> port = ReadPortArgument(*value);
      if (!port) throw UsageError(name + " " + *value + " is no port number (1-65535)");
      (name == "--port" ? options.port : options.udp_port) = port;
    }
  }

  // The command may stand anywhere among the words: "Lobby" in "--server x send f.mp3 Lobby" stays
  // an argument, because "send" is the first word kept.
  if (words.empty()) throw UsageError("no command given");
  const std::string command = words.front();
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (command == "zones" || command == "notifications") {
    if (!rest.empty()) throw UsageError(command + " takes no arguments");
    options.command = command == "zones" ? Command::Zones : Command::Notifications;
  } else if (command == "send") {
    // The first argument is the file and every later one a zone name; a zone named twice is kept
    // twice here, and ZonesToPage, walking the server's list, sends it once.
    if (rest.size() < 2) throw UsageError("send needs a file and at least one zone");
    options.command = Command::Send;
    options.file = rest.front();
    options.names.assign(rest.begin() + 1, rest.end());
  } else if (command == "activate" || command == "stop") {
    // Exactly one name, so main can read names.front() for these commands.
    if (rest.size() != 1) throw UsageError(command + " needs one notification name");
    options.command = command == "activate" ? Command::Activate : Command::Stop;
    options.names = rest;
  } else {
    throw UsageError("unknown command: \"" + command + "\"");
  }
  return options;
}

// One line ending in a newline, with HX_PAGE_VERSION joined onto the fixed prefix.
std::string PageVersionText() {
  return std::string("halvorix-page (Halvorix Paging Station) ") + HX_PAGE_VERSION + "\n";
}

// Written to standard output as it stands; the defaults and exit statuses it lists are kept by the
// settings loading and by the exit statuses of page_failure.h, not here.
std::string PageHelpText() {
  return std::string(kUsageLine) + R"(

Pages the zones of a Halvorix paging server from scripts, as the Halvorix Paging
Station does, and launches and stops its notifications. A run uses one
connection to the server; its loss ends the run.

Commands:
  zones                   print the server's zones, one name a line
  notifications           print the server's notifications, one name a line
                          (nothing when the server has notifications disabled)
  send FILE ZONE...       send the MPEG audio file FILE to the named zones, at
                          playing speed; returns when the last frame is sent.
                          FILE is a regular file (not a pipe), read once before
                          the server is asked. Pages go over IPv4 only.
  activate NOTIFICATION   launch the notification
  stop NOTIFICATION       stop the notification

Options:
  --server HOST           the paging server (name or address)
  --port N                the server's TCP port (default 17345)
  --udp-port N            the server's UDP port for audio (default 17346)
  --settings FILE         read the station's settings from FILE
  -q, --quiet             no progress bar while sending
  -h, --help              show this help and exit
      --version           show the version and exit
Options may stand anywhere, before or after the command; "--" ends them (every
word after it is an argument). Values not given come from the station's
settings file: the per-user file of an installed station
($XDG_DATA_HOME/halvorix-paging/halvorixpaging.ini), else halvorixpaging.ini in
the current folder; then the defaults. Nothing is written.

Ctrl+C or SIGTERM during a send stops the page before its next frame: only a
frame whose send had already begun may follow it.

Exit status:
  0    done (for send: every frame of the file went out)
  1    usage or a bad argument: an unknown zone or notification (checked
       against the server's list before anything is sent), a file that is
       missing, unreadable or not MPEG audio, a settings file that cannot be
       read, a server with no IPv4 address to send a page to
  2    no server: a refused connection or a name that does not resolve (at
       once), no connection or greeting within 5 seconds, no reply or an
       unusable one, or the connection lost
  3    the server refused this station
  4    the server is busy with another page
  5    a send failed: the page could not be sent whole
  6    this machine failed: standard output cannot be written, or another
       unexpected failure (the message names it)
  130  interrupted (Ctrl+C) during a send; 143 on SIGTERM

Examples:
  halvorix-page --server paging.example.org zones
  halvorix-page notifications
  halvorix-page send closing.mp3 Lobby "Car Park"
  halvorix-page activate Fire
  halvorix-page stop Fire
)";
}

}  // namespace hx::page
