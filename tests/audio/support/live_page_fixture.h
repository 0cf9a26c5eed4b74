// A fixture for live-page tests: the stand-in server as receiver, the settings a page reads, captured
// log lines, and starting and ending a real-time page from a file-backed input.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/live_intercom_thread.h"
#include "paging_server.h"
#include "support/temp_dir.h"

namespace hxtest {

class LivePageTest : public testing::Test {
 protected:
  LivePageTest();
  ~LivePageTest() override;

  // Starts a page whose capture plays `tone_file` (raw 16-bit mono at the page's rate) at real time;
  // with no file the page captures the recording device through PortAudio.
  std::weak_ptr<hx::TLiveIntercomThread> StartPage(hx::THXAudioFormat format, const std::filesystem::path& tone_file,
                                                   std::vector<std::string> hosts = {"127.0.0.1"},
                                                   hx::TLiveIntercomThread::Options options = {});
  // Asks the sender to terminate and sets `stopped` (as the program's end does), then waits (bounded)
  // until it has released itself.
  static bool StopPage(const std::weak_ptr<hx::TLiveIntercomThread>& page);
  // Waits (bounded) until the page has ended and released itself.
  static bool Gone(const std::weak_ptr<hx::TLiveIntercomThread>& page,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<std::string> Logs();
  // Waits (bounded) until at least n log lines begin with `prefix`.
  bool WaitForLogs(const std::string& prefix, std::size_t n, std::chrono::milliseconds timeout);

  TempDir dir_;
  PagingServer server_{ServerConfig{}};

 private:
  // Shared with the pages' log sinks, so a page that outlives a failed test logs into memory still held.
  struct TLogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<TLogLines> logs_ = std::make_shared<TLogLines>();
  std::vector<std::weak_ptr<hx::TLiveIntercomThread>> pages_;  // ended by the destructor if still there
};

}  // namespace hxtest
