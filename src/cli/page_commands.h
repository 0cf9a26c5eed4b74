// The commands of halvorix-page, each on a greeted session; the lists go to `out`, nothing else does.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/page_options.h"
#include "cli/page_session.h"

namespace hx::page {

// The server's zone names, in its order.
std::vector<std::string> FetchZoneNames(PageSession& session);
int ListZones(PageSession& session, std::ostream& out);
int ListNotifications(PageSession& session, std::ostream& out);
// ACTIVATEALERT or STOPALERT for a notification the server lists.
int ActivateNotification(PageSession& session, const std::string& name);
int StopNotification(PageSession& session, const std::string& name);

// The checks of a page's file that need no server: throws PageFailure(kUsage) for a file that is
// missing or holds no MPEG audio.
void CheckPageFile(const std::string& file);
// The zones of `listed` whose names are named, in the server's order (the order the window sends its
// ticked zones in); every named zone that is not listed goes to `unknown`, in the order named.
std::vector<std::string> ZonesToPage(const std::vector<std::string>& listed, const std::vector<std::string>& named,
                                     std::vector<std::string>& unknown);
// The page: SENDPAGE to the named zones, then the file's frames at playing speed (page_send.cpp).
int SendFilePage(PageSession& session, const PageOptions& options);

}  // namespace hx::page
