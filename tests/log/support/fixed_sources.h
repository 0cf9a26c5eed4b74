// Log sources with fixed values (clock, ticks, program facts, system figures) for the log tests.
#pragma once

#include "log/log_sources.h"

namespace hxtest {

// 2024-03-05 14:07:09, tick count 123456, program "/opt/hx/halvorix-paging" without parameters,
// and the system figures below.
hx::TLogSources FixedLogSources();

hx::TSystemInfoFigures FixedCpu();
hx::TOsVersionFigures FixedOs();
hx::TMemoryStatusFigures FixedMemory();

}  // namespace hxtest
