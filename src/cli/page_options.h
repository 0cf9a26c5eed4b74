// The command line of halvorix-page: its commands and options, read into one record, and the help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hx::page {

enum class Command { Zones, Notifications, Send, Activate, Stop };

struct PageOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;
  std::optional<std::string> server;
  std::optional<int> port;
  std::optional<int> udp_port;
  std::optional<std::string> settings;
  Command command = Command::Zones;
  std::string file;                // send
  std::vector<std::string> names;  // send: the zones; activate and stop: the one notification
};

// Reads argv[1..]. Throws PageFailure(kUsage) with the reason on anything it cannot use. With --help or
// --version the rest is not checked.
PageOptions ParsePageOptions(const std::vector<std::string>& args);

// The text --help prints: usage, commands, options, exit statuses and an example for each command.
std::string PageHelpText();
// The text --version prints.
std::string PageVersionText();

// A TCP or UDP port as given on the command line: a decimal number in 1-65535, nothing else.
std::optional<int> ReadPortArgument(const std::string& text);

}  // namespace hx::page
