// The program's end as the operator's thread's reply waits see it: a latch, set once by the
// termination signal, the end of the desktop session or Exit, that cuts every reply wait short.
#pragma once

namespace hx {

// Sets the latch and wakes every reply wait in progress; any thread, not from a signal handler.
void RequestProgramEnd() noexcept;
bool ProgramEnding() noexcept;
// Tests run many programs' worth of requests in one process; the real program never clears it.
void ClearProgramEnd() noexcept;

}  // namespace hx
