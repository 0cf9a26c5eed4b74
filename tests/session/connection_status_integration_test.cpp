// What the station says of its connection, against the stand-in server and ports nothing listens on:
// the published status through its states, and the log lines at acceptance, at a loss and at a run
// of failed attempts (one line per run, none per retry).
#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "session/connection_status.h"
#include "session/settings.h"
#include "session/support/session_fixture.h"
#include "support/loopback_sockets.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class ConnectionStatusTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Every status the session publishes, in order.
    listener_ = hx::AddConnectionStatusListener([this](const hx::TConnectionStatus& status) {
      std::lock_guard<std::mutex> lock(mutex_);
      texts_.push_back(hx::ConnectionStatusText(status));
    });
  }
  void TearDown() override {
    SessionFixture::TearDown();
    hx::RemoveConnectionStatusListener(listener_);
  }

  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  bool TextSeen(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return Eventually([&] { return std::ranges::count(Texts(), text) > 0; }, timeout);
  }
  std::string Current() {
    const std::optional<hx::TConnectionStatus> status = hx::CurrentConnectionStatus();
    return status ? hx::ConnectionStatusText(*status) : "<none>";
  }
  static int Lines(const std::string& line) { return static_cast<int>(std::ranges::count(AllLogLines(), line)); }
  // Lets the session fail `n` more attempts (it sets the flag at each).
  void Retries(int n) {
    for (int i = 0; i < n; ++i) {
      Session().lconnectfailed = false;
      ASSERT_TRUE(Eventually([&] { return Session().lconnectfailed.load(); }, 10s)) << "no retry " << i;
    }
  }

  std::mutex mutex_;
  std::vector<std::string> texts_;
  int listener_ = 0;
};

TEST_F(ConnectionStatusTest, AClosedPortIsSaidOnceHoweverLongTheSessionRetries) {
  const uint16_t port = UnusedLoopbackPort();
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  hx::ServerAddress.Set("127.0.0.1");
  hx::ServerPort.store(port);
  StartSession(false);
  Retries(6);
  const std::string refused = "Not connected to " + endpoint + ": Connection refused. Retrying.";
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Connecting to " + endpoint + "...", refused}));
  EXPECT_EQ(Current(), refused);
  EXPECT_EQ(AllLogLines(),
            (std::vector<std::string>{"Unable to connect to server " + endpoint + ": Connection refused"}));

  // The server comes: connected, said once; the run of failures is over.
  ServerConfig config;
  config.tcp_port = port;
  StartServer(config);
  ASSERT_TRUE(TextSeen("Connected to " + endpoint));
  EXPECT_EQ(Current(), "Connected to " + endpoint);
  EXPECT_EQ(Lines("Connected to server " + endpoint), 1);
}

TEST_F(ConnectionStatusTest, ALossIsSaidOnceAndTheFailuresAfterItOnceMore) {
  StartServer();
  StartSession();
  const uint16_t port = server->TcpPort();
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(TextSeen("Connected to " + endpoint));
  EXPECT_EQ(Lines("Connected to server " + endpoint), 1);

  // The server drops the station and takes it back at once.
  server->DisconnectAll();
  ASSERT_TRUE(server->WaitForConnections(2, 10s));
  ASSERT_TRUE(Eventually([&] { return Lines("Connected to server " + endpoint) == 2; }, 10s));
  EXPECT_TRUE(TextSeen("Not connected to " + endpoint + ": Connection closed by server. Retrying."));
  EXPECT_EQ(Lines("Connection to server " + endpoint + " lost: Connection closed by server"), 1);

  // The server goes away: one loss, then one line for the whole run of refused attempts.
  server.reset();
  ASSERT_TRUE(TextSeen("Not connected to " + endpoint + ": Connection refused. Retrying."));
  Retries(6);
  EXPECT_EQ(Lines("Connection to server " + endpoint + " lost: Connection closed by server"), 2);
  EXPECT_EQ(Lines("Unable to connect to server " + endpoint + ": Connection refused"), 1);
  EXPECT_EQ(Current(), "Not connected to " + endpoint + ": Connection refused. Retrying.");

  // Back again; a later run of failures is said again.
  ServerConfig config;
  config.tcp_port = port;
  StartServer(config);
  ASSERT_TRUE(Eventually([&] { return Lines("Connected to server " + endpoint) == 3; }, 10s));
  server.reset();
  ASSERT_TRUE(
      Eventually([&] { return Lines("Unable to connect to server " + endpoint + ": Connection refused") == 2; }));
  for (const std::string& line : AllLogLines()) {
    EXPECT_TRUE(line.starts_with("Connected to server ") || line.starts_with("Connection to server ") ||
                line.starts_with("Unable to connect to server "))
        << line;
  }
}

TEST_F(ConnectionStatusTest, AFrameTheSessionCannotTakeEndsTheConnectionWithAProtocolError) {
  StartServer();
  StartSession();
  const std::string endpoint = "127.0.0.1:" + std::to_string(server->TcpPort());
  server->SendRaw(std::string("\xFF\xFF\xFF\xF0", 4));  // a negative count
  ASSERT_TRUE(server->WaitForConnections(2, 10s));
  EXPECT_TRUE(TextSeen("Not connected to " + endpoint + ": Protocol error. Retrying."));
  EXPECT_TRUE(Eventually([&] { return Lines("Connected to server " + endpoint) == 2; }));
  EXPECT_EQ(Lines("Connection to server " + endpoint + " lost: Protocol error"), 1);
}

TEST_F(ConnectionStatusTest, ARefusalIsSaidOnceAndNotAsRetrying) {
  ServerConfig refusing;
  refusing.accepted_text = "0";
  StartServer(refusing);
  StartSession(false);
  const std::string endpoint = "127.0.0.1:" + std::to_string(server->TcpPort());
  const std::string refused = "Not connected to " + endpoint + ": Station refused by server.";
  ASSERT_TRUE(TextSeen(refused));
  // Closed and refused again, twice: the same reason, so no new line. Each close waits for the refusal
  // of the connection before it (a connection closed before its greeting is read is another reason).
  for (std::size_t connections = 2; connections <= 3; ++connections) {
    ASSERT_TRUE(Eventually([&] { return std::ranges::count(Texts(), refused) >= static_cast<long>(connections) - 1; }))
        << "connection " << connections - 1 << " not refused";
    server->DisconnectAll();
    ASSERT_TRUE(server->WaitForConnections(connections, 10s));
  }
  ASSERT_TRUE(Eventually([&] { return Session().lauthorizationfailed.load() && Current() == refused; }));
  EXPECT_EQ(AllLogLines(),
            (std::vector<std::string>{"Unable to connect to server " + endpoint + ": Station refused by server"}));
}

TEST_F(ConnectionStatusTest, AReconnectToAnotherServerIsNoLoss) {
  StartServer();
  StartSession();
  const std::string first = "127.0.0.1:" + std::to_string(server->TcpPort());
  PagingServer other;
  const std::string second = "127.0.0.1:" + std::to_string(other.TcpPort());
  hx::ServerPort.store(other.TcpPort());
  Session().RequestReconnect();
  ASSERT_TRUE(TextSeen("Connected to " + second));
  EXPECT_TRUE(TextSeen("Connecting to " + second + "..."));
  EXPECT_EQ(AllLogLines(), (std::vector<std::string>{"Connected to server " + first, "Connected to server " + second}));
}

TEST_F(ConnectionStatusTest, ANameThatDoesNotResolveGivesTheResolversWords) {
  const std::string host = "no-such-station-server.invalid";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), "17345", &hints, &found);
  if (found != nullptr) freeaddrinfo(found);
  ASSERT_NE(rc, 0) << host << " resolves here";
  hx::ServerAddress.Set(host);
  hx::ServerPort.store(17345);
  StartSession(false);
  const std::string words = gai_strerror(rc);
  EXPECT_TRUE(TextSeen("Not connected to " + host + ":17345: " + words + ". Retrying.", 20s)) << Current();
  EXPECT_EQ(hx::ServerEndpointText("::1", 17345), "[::1]:17345");
}

}  // namespace
}  // namespace hxtest
