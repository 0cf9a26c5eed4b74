// The paging-server program's console: one command per line on stdin, for demos and scripts.
#pragma once

#include <ostream>
#include <string_view>

#include "paging_server.h"

namespace hxtest {

// The list of commands with what each does, as "help" prints it.
const char* ConsoleHelp();

// Runs one command line against the server; answers and errors go to `out`. False when the line asks
// the program to quit.
bool RunConsoleCommand(PagingServer& server, std::string_view line, std::ostream& out);

}  // namespace hxtest
