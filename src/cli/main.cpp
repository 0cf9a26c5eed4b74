// halvorix-page: the station's command-line companion. Lists the server's zones and notifications, sends
// a file page, launches and stops a notification, over one session of the station's own core.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/page_commands.h"
#include "cli/page_failure.h"
#include "cli/page_options.h"
#include "cli/page_session.h"
#include "cli/page_settings.h"

namespace {

int Run(const std::vector<std::string>& args) {
  using namespace hx::page;
  const PageOptions options = ParsePageOptions(args);
  if (options.help) {
    std::cout << PageHelpText();
    return kDone;
  }
  if (options.version) {
    std::cout << PageVersionText();
    return kDone;
  }
  LoadPageSettings(options);
  // A file that cannot be sent is told before the server is contacted at all.
  if (options.command == Command::Send) CheckPageFile(options.file);
  PageSession session;
  switch (options.command) {
    case Command::Zones: return ListZones(session, std::cout);
    case Command::Notifications: return ListNotifications(session, std::cout);
    case Command::Activate: return ActivateNotification(session, options.names.front());
    case Command::Stop: return StopNotification(session, options.names.front());
    case Command::Send: return SendFilePage(session, options);
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  int status = hx::page::kDone;
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const hx::page::PageFailure& failure) {
    std::cerr << "halvorix-page: " << failure.what() << '\n';
    status = failure.status();
  } catch (const std::exception& failure) {
    std::cerr << "halvorix-page: " << failure.what() << '\n';
    status = hx::page::kSendFailed;
  }
  std::cout.flush();
  return status;
}
