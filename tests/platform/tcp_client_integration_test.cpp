// The TCP client against raw sockets on 127.0.0.1: connect failures, exact reads that stall or meet
// a close, writes to a closed peer, and a write from another thread while the reader waits.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/tcp_client.h"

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

}  // namespace
}  // namespace hx
