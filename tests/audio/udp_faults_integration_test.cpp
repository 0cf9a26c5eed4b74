// Pages whose receiver is not there: a UDP port that refuses datagrams from the start (ICMP port
// unreachable on 127.0.0.1), and a server that goes away in the middle of a page and comes back. Every
// kind of page goes on and reaches the receiver once it is back; a live page says so once in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "audio/stream_thread.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/live_page_fixture.h"
#include "session/settings.h"

namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;

enum class PageKind { LiveULaw, LiveMp3, File };
enum class Fault { RefusedFromTheStart, ServerGoneMidPage };

struct FaultCase {
  const char* name;
  PageKind kind;
  Fault fault;
};

class UdpFaultTest : public hxtest::LivePageTest, public testing::WithParamInterface<FaultCase> {
 protected:
  void StartPage(uint16_t port) {
    hx::ServerUDPPort = port;
    const PageKind kind = GetParam().kind;
    if (kind == PageKind::File) {
      const auto file = dir_.path() / "page.mp3";
      hxtest::WriteFileBytes(file, hxtest::UnpaddedMp3Frames(600));  // about 16 s
      file_page_ = std::make_unique<hx::TStreamThread>("127.0.0.1", port, file.string(), THXAudioFormat::MP3, true);
      return;
    }
    const int rate = kind == PageKind::LiveULaw ? 8000 : 44100;
    const auto tone = dir_.path() / "tone.raw";
    hxtest::WriteFileBytes(tone, hxtest::MakeTone(rate, 20.0, 1000, 8000));
    live_page_ = LivePageTest::StartPage(kind == PageKind::LiveULaw ? THXAudioFormat::uLaw : THXAudioFormat::MP3, tone);
  }

  std::weak_ptr<hx::TLiveIntercomThread> live_page_;
  std::unique_ptr<hx::TStreamThread> file_page_;
};

TEST_P(UdpFaultTest, ThePageGoesOnAndReachesTheReceiverOnceItIsBack) {
  std::unique_ptr<hxtest::PagingServer> receiver;
  uint16_t port = 0;
  if (GetParam().fault == Fault::RefusedFromTheStart) {
    port = hxtest::FreeRtpPort();  // nothing listens there: every datagram draws an ICMP error
    StartPage(port);
  } else {
    receiver = std::make_unique<hxtest::PagingServer>(hxtest::ServerConfig{});
    port = receiver->UdpPort();
    StartPage(port);
    ASSERT_TRUE(receiver->WaitForDatagrams(3, 10s));
    receiver.reset();  // the server is gone: its port refuses from now on
  }
  std::this_thread::sleep_for(1500ms);  // a live mu-law page sends from 0.5 s on
  if (file_page_) {
    EXPECT_FALSE(file_page_->Finished()) << "the refused datagrams did not end the file page";
  }

  hxtest::ServerConfig back;
  back.udp_port = port;
  receiver = std::make_unique<hxtest::PagingServer>(back);
  EXPECT_TRUE(receiver->WaitForDatagrams(3, 10s)) << "the page went on";

  if (file_page_) {
    hx::TStreamThread::Release(file_page_);
    EXPECT_TRUE(Logs().empty());
    return;
  }
  ASSERT_TRUE(StopPage(live_page_));
  std::size_t refused = 0;
  for (const std::string& line : Logs()) {
    EXPECT_EQ(std::string::npos, line.find("Error")) << line;
    refused += line == "Audio destination refused datagrams: 127.0.0.1:" + std::to_string(port) ? 1 : 0;
  }
  EXPECT_EQ(1u, refused) << "one line for the page, however many datagrams were refused";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UdpFaultTest,
    testing::Values(FaultCase{"LiveULawRefused", PageKind::LiveULaw, Fault::RefusedFromTheStart},
                    FaultCase{"LiveMp3Refused", PageKind::LiveMp3, Fault::RefusedFromTheStart},
                    FaultCase{"FileRefused", PageKind::File, Fault::RefusedFromTheStart},
                    FaultCase{"LiveULawServerGone", PageKind::LiveULaw, Fault::ServerGoneMidPage},
                    FaultCase{"LiveMp3ServerGone", PageKind::LiveMp3, Fault::ServerGoneMidPage},
                    FaultCase{"FileServerGone", PageKind::File, Fault::ServerGoneMidPage}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
