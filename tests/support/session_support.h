// Ending the session thread that a test started in hx::PagingThread.
#pragma once

namespace hxtest {

// Asks the thread in hx::PagingThread (if any) to end, waits for its body, drops the reference and
// waits until the thread has released itself; a wait that runs out is a test failure.
void StopPagingThread();

}  // namespace hxtest
