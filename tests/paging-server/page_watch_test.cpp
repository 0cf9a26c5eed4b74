// The stand-in server's page lines on a clock the test moves: pages told apart by their senders' ports,
// and pages that end without audio, audio without a request, and the server's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_watch.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class PageWatchTest : public testing::Test {
 protected:
  PageWatchTest() {
    watch_.SetSink([this](const std::string& line) { lines_.push_back(line); });
  }
  PageWatch watch_;
  std::vector<std::string> lines_;
  PageWatch::Clock::time_point t0_ = PageWatch::Clock::now();
};

// A file page, then a live page while it runs: each sender's datagrams count for its own page, and each
// page ends once its own sender has fallen silent.
TEST_F(PageWatchTest, ConcurrentPagesAreToldApartByTheirSenders) {
  watch_.Requested({"Lobby"}, "MP3", "1", t0_);
  watch_.Received("127.0.0.1:40001", 433, t0_ + 100ms);
  watch_.Requested({"Yard", "Gym"}, "ULAW", "0", t0_ + 200ms);
  for (int i = 0; i < 10; ++i) {
    watch_.Received("127.0.0.1:40002", 172, t0_ + 300ms + i * 20ms);
    watch_.Received("127.0.0.1:40001", 433, t0_ + 300ms + i * 26ms);
  }
  // The live page goes on after the file page's last datagram (at 534 ms).
  watch_.Received("127.0.0.1:40002", 172, t0_ + 2s);
  watch_.Tick(t0_ + 2500ms);
  EXPECT_EQ(lines_.size(), 2u) << "ended before 2 s of silence";
  watch_.Tick(t0_ + 2600ms);
  watch_.Received("127.0.0.1:40002", 172, t0_ + 3s);
  watch_.Tick(t0_ + 4900ms);
  watch_.Tick(t0_ + 5s);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "page 1 to \"Lobby\": format MP3 with RTP",
                        "page 2 to \"Yard\", \"Gym\": format ULAW without RTP",
                        "page 1 ended: 11 datagrams, 4763 bytes",
                        "page 2 ended: 12 datagrams, 2064 bytes",
                    }));
}

TEST_F(PageWatchTest, RefusedPagesSilentPagesUnaskedAudioAndTheServersEnd) {
  watch_.Requested({"Hall"}, std::nullopt, "1", t0_);  // busy: no page, no number
  watch_.Requested({}, "ULAW", "yes", t0_);
  watch_.Tick(t0_ + 9s);  // a sender may take its time before the first datagram
  watch_.Tick(t0_ + 10s);
  watch_.Received("127.0.0.1:40003", 100, t0_ + 11s);
  watch_.Received("127.0.0.1:40003", 100, t0_ + 11s);
  watch_.Requested({"Office"}, "MP3", "0", t0_ + 12s);
  watch_.EndAll();
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "page refused, busy: \"Hall\"",
                        "page 1 to no zone: format ULAW RTP flag \"yes\"",
                        "page 1 ended: 0 datagrams, 0 bytes",
                        "page 2 from 127.0.0.1:40003 without a page request",
                        "page 3 to \"Office\": format MP3 without RTP",
                        "page 2 ended: 2 datagrams, 200 bytes",
                        "page 3 ended: 0 datagrams, 0 bytes",
                    }));
}

}  // namespace
}  // namespace hxtest
