// A session thread connected to an in-process stand-in server, and a bounded wait for conditions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paging_server.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "support/eventually.h"

namespace hxtest {

// One framed reply document as the server would write it, for hand-made frames.
std::string FrameOf(const std::string& text);

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the stand-in server and points the settings at it.
  void StartServer(ServerConfig config = {});
  // Starts the session thread (stored in PagingThread) and, when asked, waits for acceptance.
  void StartSession(bool wait_for_acceptance = true);
  void StopSession();
  hx::TPagingTCPClientThread& Session() { return *hx::PagingThread; }
  // The session answers a request again (after a reconnect): asked until a zone list comes, for a while.
  void ExpectUsable();
  // Takes the events the session has posted into `events` until `event` is among them.
  bool EventSeen(const hx::TServerEvent& event);
  // The session's log lines since SetUp (a test that sets a sink of its own sees none here), those
  // that tell the connection's coming and going left out; AllLogLines keeps them.
  static std::vector<std::string> LogLines();
  static std::vector<std::string> AllLogLines();

  std::vector<hx::TServerEvent> events;

  std::unique_ptr<PagingServer> server;
};

}  // namespace hxtest
