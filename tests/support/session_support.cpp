// Ending the session thread that a test started in hx::PagingThread.
#include "support/session_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "session/session_state.h"
#include "session/session_thread.h"

namespace hxtest {

void StopPagingThread() {
  std::shared_ptr<hx::TPagingTCPClientThread> session = std::move(hx::PagingThread);
  if (!session) return;
  std::weak_ptr<hx::TPagingTCPClientThread> weak = session;
  session->Terminate();
  EXPECT_TRUE(session->WaitFor(std::chrono::seconds(15))) << "the session thread did not end";
  session.reset();
  // The thread drops its own reference as the very last thing it does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(weak.expired()) << "the session thread did not release itself";
}

}  // namespace hxtest
