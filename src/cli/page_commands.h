// The commands of halvorix-page, each on a greeted session; only the lists go to standard output.
#pragma once

#include <string>
#include <vector>

#include "cli/page_file_load.h"
#include "cli/page_options.h"
#include "cli/page_session.h"

namespace hx::page {

// The server's zone names, in its order.
std::vector<std::string> FetchZoneNames(PageSession& session);
// The lists go to standard output (page_output.h).
int ListZones(PageSession& session);
int ListNotifications(PageSession& session);
// ACTIVATEALERT or STOPALERT for a notification the server lists.
int ActivateNotification(PageSession& session, const std::string& name);
int StopNotification(PageSession& session, const std::string& name);

// `names` as the messages quote them: "a", "b".
std::string QuotedNames(const std::vector<std::string>& names);
// The zones of `listed` whose names are named, in the server's order (the order the window sends its
// ticked zones in); every named zone that is not listed goes to `unknown`, in the order named.
std::vector<std::string> ZonesToPage(const std::vector<std::string>& listed, const std::vector<std::string>& named,
                                     std::vector<std::string>& unknown);
// The page: SENDPAGE to the named zones, then the file's frames at playing speed (page_send.cpp).
int SendFilePage(PageSession& session, const PageOptions& options, const PageFile& file);

}  // namespace hx::page
