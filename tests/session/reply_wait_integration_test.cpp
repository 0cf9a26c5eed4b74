// Reply waits against a real session: the program's end cuts a wait in progress short (and every
// wait after it), and a frame whose text grows past the largest frame when decoded is never stored.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/program_end.h"
#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_log.h"
#include "session/support/session_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class ProgramEndDuringWaits : public SessionFixture {
 protected:
  void TearDown() override {
    hx::ClearProgramEnd();
    SessionFixture::TearDown();
  }
};

// Each of these waits its full two seconds against a server that answers nothing, so the run as a
// whole (a minute) stands far beyond the bound below unless the end cuts every wait short.
constexpr int kWaits = 30;

struct WaitResults {
  int replies = 0;  // answers seen (there should be none)
  int done = 0;
};

WaitResults AlternateWaits() {
  WaitResults results;
  for (int i = 0; i < kWaits; ++i) {
    if (i % 2 == 0) {
      std::string reply;
      hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
      if (!reply.empty()) ++results.replies;
    } else {
      std::optional<std::string> icon;
      hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("Fire"), icon);
      if (icon) ++results.replies;
    }
    ++results.done;
  }
  return results;
}

TEST_F(ProgramEndDuringWaits, TheEndCutsTheWaitInProgressAndEveryLaterOne) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();

  std::future<WaitResults> waits = std::async(std::launch::async, AlternateWaits);
  // The first request has been written: its wait is in progress.
  ASSERT_TRUE(server->WaitForRequests(1, 10s));
  hx::RequestProgramEnd();
  ASSERT_EQ(waits.wait_for(20s), std::future_status::ready) << "a reply wait went on after the end";
  const WaitResults results = waits.get();
  EXPECT_EQ(results.done, kWaits);
  EXPECT_EQ(results.replies, 0);
}

TEST_F(ProgramEndDuringWaits, AReplyAlreadyQueuedIsNotHandedOutOnceTheEndIsRequested) {
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  StartServer(config);
  StartSession();
  std::string reply;
  hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
  ASSERT_FALSE(reply.empty()) << "the server answers before the end";

  server->SetRepliesEnabled(false);
  server->SendFrame("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"LISTZONES\"/><N>0</N></HXAPPSERVER>");
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 1; }));
  hx::RequestProgramEnd();
  reply.clear();
  hx::WaitForReply("PAGING", "LISTZONES", reply);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(Session().hxlist.Count(), 1u) << "the queued reply stays where it was";
}

// Writes `bytes` into one end of a socket pair from a thread of its own and closes it, while the
// test drives the session's reader over the other end.
class PeerWriter {
 public:
  explicit PeerWriter(std::string bytes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) throw std::runtime_error("socketpair");
    station_end_ = ends[0];
    thread_ = std::thread([fd = ends[1], bytes = std::move(bytes)] {
      std::size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~PeerWriter() { thread_.join(); }
  int StationEnd() const { return station_end_; }

 private:
  int station_end_ = -1;
  std::thread thread_;
};

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
void CaptureLine(const std::string& text) {
  const std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines.push_back(text);
}

std::string ReplyFrame(const std::string& command, const std::string& filler) {
  return FrameOf("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"" + command + "\"/><T>" + filler +
                 "</T></HXAPPSERVER>");
}

TEST(DecodedFrames, WhatIsStoredStaysWithinTheQueuesBound) {
  // 0x80 is the euro sign in the station's code page: three bytes once decoded.
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    const char* what;
    std::string filler;  // raw bytes, as the server sends them
    bool filed;
  };
  const Case cases[] = {
      {"largest frame of plain text", std::string(16 * kMiB - 100, 'x'), true},
      {"a third of the largest frame in euro signs", std::string(5 * kMiB, '\x80'), true},
      {"largest frame in euro signs", std::string(16 * kMiB - 100, '\x80'), false},
      {"6 MiB of euro signs", std::string(6 * kMiB, '\x80'), false},
  };
  hx::SetSessionLogSink(&CaptureLine);
  for (const Case& c : cases) {
    {
      const std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    const auto session = hx::TPagingTCPClientThread::CreateUnstarted();
    PeerWriter peer(ReplyFrame("BIG", c.filler) + ReplyFrame("SMALL", "after"));
    session->Adopt(hx::MakeUniqueFd(peer.StationEnd()));
    // Until the peer's end is read (the writer may not have begun yet), bounded.
    for (int passes = 0; session->ReadAndDispatchOnce() && passes < 20000; ++passes) {
      std::this_thread::sleep_for(1ms);
    }

    EXPECT_LE(session->hxlist.StoredBytes(), hx::THXMessageList::kDefaultByteLimit) << c.what;
    const auto big = session->hxlist.TakeFirst([](const hx::THXMessageRec& r) { return r.methodname == "BIG"; });
    EXPECT_EQ(big != nullptr, c.filed) << c.what;
    EXPECT_TRUE(session->hxlist.TakeFirst([](const hx::THXMessageRec& r) { return r.methodname == "SMALL"; }))
        << c.what << ": the frame after it is read in step";
    const std::lock_guard<std::mutex> lock(g_lines_mutex);
    if (c.filed) {
      EXPECT_TRUE(g_lines.empty()) << c.what;
    } else {
      ASSERT_EQ(g_lines.size(), 1u) << c.what;
      EXPECT_EQ(g_lines[0].rfind("Server frame dropped: ", 0), 0u) << g_lines[0];
    }
  }
  hx::SetSessionLogSink(nullptr);
}

}  // namespace
}  // namespace hxtest
