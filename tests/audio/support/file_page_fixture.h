// A fixture for file-page tests: the stand-in server as receiver, a page file in a temporary folder,
// starting a file sender on it and waiting (bounded) for its end; a timer on which play time passes
// quickly; and whole pages of real files made by lame, with the sender's log lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/stream_thread.h"
#include "paging_server.h"
#include "platform/pacing.h"
#include "support/collected_lines.h"
#include "support/temp_dir.h"

namespace hxtest {

class FilePageTest : public testing::Test {
 protected:
  // Writes `file_bytes` to the page file and starts a sender on it towards the server's UDP port.
  std::unique_ptr<hx::TStreamThread> Start(const std::string& file_bytes, bool rtp, const std::string& host = "127.0.0.1",
                                           hx::TStreamThread::Options options = {});
  // Waits (bounded) for the sender's body to end, then releases it.
  void FinishAndRelease(std::unique_ptr<hx::TStreamThread>& sender);

  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "page.mp3";
  PagingServer server_{ServerConfig{}};
};

// Play time that passes in a millisecond a frame: long pages in a short test, at a rate loopback keeps up with.
class QuickTimer final : public hx::PaceTimer {
 public:
  hx::PaceClock::time_point Now() override { return hx::PaceClock::now(); }
  void SleepUntil(hx::PaceClock::time_point) override;
  void Interrupt() noexcept override {}
};

// Whole pages of real files on the quick timer, with the sender's log lines.
class WholeFilePageTest : public FilePageTest {
 protected:
  // `seconds` of a tone as an MP3 by lame, with an ID3v2 tag in front and an ID3v1 tag at the end.
  std::filesystem::path ToneMp3(const std::string& name, double seconds, double frequency);
  // Sends `bytes` as a file page to the end; returns the datagrams.
  std::vector<std::string> SendWhole(const std::string& bytes);
  // The frames (as bytes) of an intact file, as ffprobe finds them.
  static std::vector<std::string> FramesOf(const std::filesystem::path& file);

  std::shared_ptr<CollectedLines> lines_ = std::make_shared<CollectedLines>();
};

}  // namespace hxtest
