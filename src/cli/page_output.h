// Standard output of halvorix-page: the lists (and the help and version texts), written through the
// descriptor so that a write that fails is told with the system's reason.
#pragma once

#include <string>

namespace hx::page {

// Gives a closed standard descriptor (0, 1 or 2) a harmless stand-in before anything else is opened:
// otherwise the run's socket could take number 1 and a list meant for standard output would go to the
// server. The stand-in for standard output is read-only, so a write still fails ("Bad file descriptor").
void GuardStandardDescriptors() noexcept;

// Writes all of `text` to standard output. Throws PageFailure(kLocalFailure) with the system's reason.
void WriteOut(const std::string& text);

}  // namespace hx::page
