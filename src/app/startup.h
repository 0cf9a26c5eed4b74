// The program block after the single-instance check: settings, log, window, session, setup dialog,
// configuration and zone requests, the message loop and the end.
#pragma once

#include <string>
#include <vector>

class QApplication;

namespace hx {

class TSingleInstance;

// Runs the station from the date formats to the end of the message loop and returns the exit status.
// `guard` holds the session lock and the global lock; the global one is released after the loop.
int RunStation(QApplication& app, TSingleInstance& guard, const std::vector<std::string>& args);

// The program's last step, after RunStation. A page sender that did not end within the window's bounded
// wait may still run, as may a recording device test stuck in the sound library, and static destruction
// would free what it uses under it: the log is then written out and the process ends here with `status`,
// without static destruction. Otherwise returns `status`.
int EndStation(int status);

// The platform's error box for a failure that ends start-up; the text also goes to stderr, so a start
// without a desktop still says why it ended.
void ShowStartupError(const std::string& text);

}  // namespace hx
