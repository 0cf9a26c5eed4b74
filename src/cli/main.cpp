// halvorix-page: the station's command-line companion. Lists the server's zones and notifications, sends
// a file page, launches and stops a notification, over one connection and the station's own core.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/page_commands.h"
#include "cli/page_failure.h"
#include "cli/page_file_load.h"
#include "cli/page_options.h"
#include "cli/page_output.h"
#include "cli/page_session.h"
#include "cli/page_settings.h"

namespace {

using namespace hx::page;

const char* CommandName(Command command) {
  switch (command) {
    case Command::Zones: return "zones";
    case Command::Notifications: return "notifications";
    case Command::Send: return "send";
    case Command::Activate: return "activate";
    case Command::Stop: return "stop";
  }
  return "the run";
}

int Run(const std::vector<std::string>& args, std::optional<Command>& running) {
  const PageOptions options = ParsePageOptions(args);
  if (options.help) {
    WriteOut(PageHelpText());
    return kDone;
  }
  if (options.version) {
    WriteOut(PageVersionText());
    return kDone;
  }
  running = options.command;
  LoadPageSettings(options);
  // A file that cannot be sent is told before the server is contacted at all; the bytes read now are
  // the bytes the page sends.
  std::optional<PageFile> file;
  if (options.command == Command::Send) file = LoadPageFile(options.file);
  PageSession session;
  switch (options.command) {
    case Command::Zones: return ListZones(session);
    case Command::Notifications: return ListNotifications(session);
    case Command::Activate: return ActivateNotification(session, options.names.front());
    case Command::Stop: return StopNotification(session, options.names.front());
    case Command::Send: return SendFilePage(session, options, *file);
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: a closed standard output must not be taken by the run's socket.
  GuardStandardDescriptors();
  int status = kDone;
  std::optional<Command> running;
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc), running);
  } catch (const PageFailure& failure) {
    std::cerr << "halvorix-page: " << failure.what() << '\n';
    status = failure.status();
  } catch (const std::exception& failure) {
    // Nothing the server did: a failure of this machine (memory, threads), named as it is. A page that
    // met one is a page that could not be sent.
    const bool page = running == Command::Send;
    std::cerr << "halvorix-page: " << (running ? CommandName(*running) : "the run") << " failed: " << failure.what()
              << '\n';
    status = page ? kSendFailed : kLocalFailure;
  }
  return status;
}
