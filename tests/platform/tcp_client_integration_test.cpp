// The TCP client against raw sockets on 127.0.0.1: connect failures, exact reads that stall or meet
// a close, the reasons of failures, writes to a closed peer, a write from another thread while the
// reader waits, the wake descriptor that ends the reader's waits, and a socket taken over ready-made.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/tcp_client.h"
#include "platform/wake_event.h"
#include "support/loopback_sockets.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with one accepted peer at a time.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    ClosePeer();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  void Accept() { peer_ = accept(fd_, nullptr, nullptr); }
  void Send(const std::string& bytes) { send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  std::string Receive(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = recv(peer_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  void ClosePeer() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }
  // Closes the peer with a reset rather than an orderly close.
  void Reset() {
    const linger abort_on_close{1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ClosePeer();
  }
  void CloseListener() {
    close(fd_);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

class TcpClientTest : public ::testing::Test {
 protected:
  void Connect() {
    client.SetHost("127.0.0.1");
    client.SetPort(listener.port());
    client.SetReadTimeout(300ms);
    client.Connect();
    listener.Accept();
  }
  Listener listener;
  TcpClient client;
};

TEST_F(TcpClientTest, ConnectFailuresThrow) {
  listener.CloseListener();
  client.SetHost("127.0.0.1");
  client.SetPort(listener.port());
  EXPECT_THROW(client.Connect(), SocketError);
  EXPECT_FALSE(client.Connected());
  client.SetHost("");
  EXPECT_THROW(client.Connect(), SocketError);
  client.SetHost("no-such-host.invalid");
  EXPECT_THROW(client.Connect(), SocketError);
}

// The operator is told why in the system's own words: the failed connect's, a close's, a reset's, a
// stalled read's, and the first of a write's; each connection starts without a reason.
TEST_F(TcpClientTest, FailuresKeepTheirReasonInTheSystemsWords) {
  {
    Listener closed;
    closed.CloseListener();
    TcpClient refused;
    refused.SetHost("127.0.0.1");
    refused.SetPort(closed.port());
    try {
      refused.Connect();
      ADD_FAILURE() << "connected to a closed port";
    } catch (const SocketError& e) {
      EXPECT_EQ(e.Reason(), "Connection refused");
    }
  }
  Connect();
  EXPECT_EQ(client.BreakReason(), "");
  listener.ClosePeer();
  for (int i = 0; i < 200 && client.Connected(); ++i) client.WaitForInput(10);
  EXPECT_EQ(client.BreakReason(), "Connection closed by server");
  client.Disconnect();
  EXPECT_EQ(client.BreakReason(), "Connection closed by server") << "kept until the next connection";

  Connect();
  EXPECT_EQ(client.BreakReason(), "");
  listener.Reset();
  for (int i = 0; i < 200 && client.Connected(); ++i) client.WaitForInput(10);
  EXPECT_EQ(client.BreakReason(), "Connection reset by peer");

  Connect();
  listener.Send("half");
  char buf[10];
  try {
    client.ReadExact(buf, sizeof buf);
    ADD_FAILURE() << "a stalled read ended";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.Reason(), "Connection timed out");
  }
  EXPECT_EQ(client.BreakReason(), "Connection timed out");

  Connect();
  listener.Reset();
  const std::string block(64 * 1024, 'x');
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) client.Write(block.data(), block.size());
      },
      SocketError);
  EXPECT_TRUE(client.BreakReason() == "Connection reset by peer" || client.BreakReason() == "Broken pipe")
      << client.BreakReason();
}

TEST_F(TcpClientTest, ReadsExactlyAcrossSegments) {
  Connect();
  listener.Send(std::string("\x00\x00\x01\x02", 4) + "abc");
  EXPECT_EQ(client.ReadUInt32BE(), 0x102u);
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    listener.Send("defg");
  });
  char buf[7];
  client.ReadExact(buf, sizeof buf);
  later.join();
  EXPECT_EQ(std::string(buf, 7), "abcdefg");
  EXPECT_TRUE(client.Connected());
}

TEST_F(TcpClientTest, ReadThatKeepsProgressingOutlastsTheTimeOut) {
  Connect();
  client.SetReadTimeout(1000ms);
  std::thread trickle([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(300ms);  // 1.5 s in all, but never a second without bytes
      listener.Send("ab");
    }
  });
  char buf[10];
  EXPECT_NO_THROW(client.ReadExact(buf, sizeof buf));
  trickle.join();
  EXPECT_EQ(std::string(buf, 10), "ababababab");
}

TEST_F(TcpClientTest, ReadThatStallsOrMeetsACloseFails) {
  Connect();
  listener.Send("half");
  char buf[10];
  EXPECT_THROW(client.ReadExact(buf, sizeof buf), SocketError);  // stalls: bounded by the read time-out
  EXPECT_FALSE(client.Connected());

  Connect();
  listener.Send("ab");
  listener.ClosePeer();
  EXPECT_THROW(client.ReadExact(buf, sizeof buf), SocketError);
  EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientTest, WaitForInputNoticesAClose) {
  Connect();
  client.WaitForInput(10);
  EXPECT_FALSE(client.InputWaiting());
  EXPECT_TRUE(client.Connected());
  listener.ClosePeer();
  for (int i = 0; i < 200 && client.Connected(); ++i) client.WaitForInput(10);
  EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientTest, WritingToAClosedPeerFailsWithoutKillingTheProcess) {
  Connect();
  listener.ClosePeer();
  const std::string block(64 * 1024, 'x');
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) client.Write(block.data(), block.size());
      },
      SocketError);
  EXPECT_FALSE(client.Connected());
  client.Disconnect();
  EXPECT_THROW(client.Write("x", 1), SocketError);
}

TEST_F(TcpClientTest, WriteFromAnotherThreadWhileTheReaderWaits) {
  Connect();
  client.SetReadTimeout(5s);
  std::thread writer([&] { client.Write("ping", 4); });
  EXPECT_EQ(listener.Receive(4), "ping");
  listener.Send("pong");
  char buf[4];
  client.ReadExact(buf, 4);
  writer.join();
  EXPECT_EQ(std::string(buf, 4), "pong");
}

// Each blocking step of the reader, started on another thread, must end soon after the wake descriptor
// is signalled, whatever the peer does (a bounded wait, not a timing).
TEST_F(TcpClientTest, TheWakeDescriptorEndsEveryWaitOfTheReader) {
  WakeEvent wake;
  client.SetWakeFd(wake.Fd());
  client.SetConnectTimeout(20s);
  client.SetReadTimeout(20s);
  const auto run_then_wake = [&](auto step) {
    auto done = std::async(std::launch::async, step);
    std::this_thread::sleep_for(100ms);
    wake.Signal();
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
    done.get();
    wake.Drain();
  };

  Connect();
  run_then_wake([&] { EXPECT_EQ(client.WaitForInput(-1), TcpClient::Wait::Woken); });
  EXPECT_TRUE(client.Connected()) << "a wake while idle leaves the connection as it was";

  listener.Send("ab");  // half of what the reader wants
  run_then_wake([&] {
    char buf[4];
    EXPECT_THROW(client.ReadExact(buf, sizeof buf), SocketInterrupted);
  });
  EXPECT_FALSE(client.Connected());

  const hxtest::HangingListener full;
  client.SetPort(full.port());
  run_then_wake([&] { EXPECT_THROW(client.Connect(), SocketInterrupted); });
}

TEST(TcpClientAdopt, ASocketPairEndWorksLikeAConnection) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  TcpClient client;
  client.Adopt(MakeUniqueFd(ends[0]));
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ(write(ends[1], "\x00\x00\x00\x2Ahi", 6), 6);
  EXPECT_EQ(client.ReadUInt32BE(), 42u);
  char buf[2];
  client.ReadExact(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  client.Write("ok", 2);
  char back[2];
  ASSERT_EQ(read(ends[1], back, 2), 2);
  EXPECT_EQ(std::string(back, 2), "ok");
  close(ends[1]);
  EXPECT_EQ(client.WaitForInput(1000), TcpClient::Wait::Closed);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace hx
