// The stand-in server's connections and datagrams: hostile and split input, raw sends, disconnecting,
// binding, and the UDP record.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "paging_server.h"
#include "support/station_socket.h"

namespace hxtest {
namespace {

// Four bytes, most significant first: the length prefix of a frame.
std::string Count(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A LISTZONES request with its count, ready to send raw.
std::string FramedListZones() {
  const std::string text = FixedRequest("PAGING", "LISTZONES");
  return Count(static_cast<uint32_t>(text.size())) + text;
}

class ConnectionsTest : public ::testing::Test {
 protected:
  // Each connection is greeted with a frame on connect. Reading it here lets the next ReadFrame
  // return the reply to the test's request.
  std::unique_ptr<StationSocket> Station() {
    auto s = std::make_unique<StationSocket>(server_.TcpPort());
    EXPECT_TRUE(s->ReadFrame().has_value());
    return s;
  }
  static std::string Command(const std::optional<std::string>& frame) {
    // An empty string when no frame arrived, so the comparison fails instead of throwing.
    return Positions(frame.value_or("")).Attr(1, 0);
  }
  PagingServer server_;
};

TEST_F(ConnectionsTest, HostileCountClosesOnlyThatConnection) {
  // Negative, far too large, and one byte past the cap (the cap itself may come half-sent).
  for (const uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, (16u << 20) + 1}) {
    auto good = Station();
    auto bad = Station();
    // Both connections must be accepted before the bad count is sent, so that the drop to one is
    // measured.
    ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 2; }));
    bad->SendRaw(Count(count) + "<HXAPPCLIENT>");
    EXPECT_TRUE(bad->WaitClosed()) << std::hex << count;
    EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 1; }));
    good->SendRaw(FramedListZones());
    EXPECT_EQ(Command(good->ReadFrame()), "LISTZONES");
    // The good connection is closed and the test waits for zero, so the next count starts from an
    // empty server.
    good.reset();
    ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
  }
}

TEST_F(ConnectionsTest, HalfFrameWaitsWithoutBlockingOthers) {
  auto slow = Station();
  auto quick = Station();
  const std::string frame = FramedListZones();
  // Two bytes split the count itself; 42 bytes still leave the frame short, so Silent checks that
  // no reply arrives.
  slow->SendRaw(frame.substr(0, 2));  // not even the whole count
  quick->SendRaw(frame);
  EXPECT_EQ(Command(quick->ReadFrame()), "LISTZONES");
  slow->SendRaw(frame.substr(2, 40));
  EXPECT_TRUE(slow->Silent(100ms));
  slow->SendRaw(frame.substr(42));
  EXPECT_EQ(Command(slow->ReadFrame()), "LISTZONES");
}

TEST_F(ConnectionsTest, TwoFramesInOneWriteAreBothAnswered) {
  auto s = Station();
  const std::string list = FixedRequest("PAGING", "GETEMERGENCYALERTLIST");
  // Both frames go out in one write, and the replies come back in order.
  s->SendRaw(FramedListZones() + Count(static_cast<uint32_t>(list.size())) + list);
  EXPECT_EQ(Command(s->ReadFrame()), "LISTZONES");
  EXPECT_EQ(Command(s->ReadFrame()), "GETEMERGENCYALERTLIST");
}

TEST_F(ConnectionsTest, RawAndFramedSendsReachEveryStation) {
  auto a = Station();
  auto b = Station();
  const std::string two = Count(3) + "abc" + Count(2) + "de";
  server_.SendRaw(two);
  // The frame is encoded before its count is computed, so a three-byte sequence travels as one
  // byte.
  server_.SendFrame("<X A=\"\xE2\x82\xAC\"/>");  // encoded before framing: the count is of 1252 bytes
  for (StationSocket* s : {a.get(), b.get()}) {
    // SendRaw delivers its bytes unchanged to every connected station.
    EXPECT_EQ(s->ReadExact(two.size()), two);
    EXPECT_EQ(s->ReadFrame(), "<X A=\"\x80\"/>");
  }
}

TEST_F(ConnectionsTest, DisconnectAllKeepsListening) {
  auto a = Station();
  auto b = Station();
  ASSERT_TRUE(server_.WaitForConnections(2, 5s));
  server_.DisconnectAll();
  EXPECT_EQ(server_.ConnectionCount(), 0u);
  EXPECT_TRUE(a->WaitClosed());
  EXPECT_TRUE(b->WaitClosed());

  auto c = Station();  // greeted again
  ASSERT_TRUE(server_.WaitForConnections(3, 5s));
  // The accepted count keeps counting over DisconnectAll, reaching 3, while the connection count
  // holds only the open connections.
  EXPECT_EQ(server_.ConnectionsAccepted(), 3u);
  EXPECT_EQ(server_.ConnectionCount(), 1u);
  c->SendRaw(FramedListZones());
  EXPECT_EQ(Command(c->ReadFrame()), "LISTZONES");
}

TEST_F(ConnectionsTest, TakenPortIsReported) {
  ServerConfig cfg;
  cfg.tcp_port = server_.TcpPort();
  // A second server on a port already taken throws instead of starting.
  EXPECT_THROW(PagingServer{cfg}, std::system_error);
}

TEST_F(ConnectionsTest, RecordsDatagramsInOrder) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server_.UdpPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The first datagram holds a zero byte, so its length is given explicitly.
  const std::vector<std::string> sent = {std::string("\x80\x0E\0\x01", 4), std::string(1400, '\xFF'), "x"};
  const auto before = std::chrono::steady_clock::now();
  for (const std::string& d : sent) {
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  close(fd);

  ASSERT_TRUE(server_.WaitForDatagrams(sent.size(), 5s));
  const auto got = server_.Datagrams();
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].bytes, sent[i]);
    // Arrival times never go backwards, and the first one is no earlier than the moment before
    // sending.
    EXPECT_GE(got[i].arrival, i == 0 ? before : got[i - 1].arrival);
  }
  server_.ClearDatagrams();
  EXPECT_TRUE(server_.Datagrams().empty());
  // After ClearDatagrams the record is empty, and waiting for one datagram times out as false.
  EXPECT_FALSE(server_.WaitForDatagrams(1, 50ms));
}

}  // namespace
}  // namespace hxtest
