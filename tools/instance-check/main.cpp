// Tells whether a station runs in this session, by the station's own rule: the same lock files for the
// same environment (XDG_RUNTIME_DIR, or a folder of the account's in /tmp, and their second choices),
// so a script never has to know where they lie. Exit status: 0 a station runs, 1 none runs, 2 the lock
// could not be looked at (the message says why).
//
// Asking takes the session's lock for the moment of the question when it is free, so a station
// started at that very moment would end as a second copy: ask before starting one, not beside it.
#include <cstdio>

#include "app/startup_rules.h"
#include "platform/single_instance.h"

int main() {
  hx::TSingleInstance guard(hx::DefaultInstanceLockPaths(hx::kInstanceName));
  try {
    return guard.CheckAppAlreadyRunning() ? 0 : 1;
  } catch (const hx::InstanceGuardError& failure) {
    std::fprintf(stderr, "instance-check: %s\n", failure.what());
    return 2;
  }
}
