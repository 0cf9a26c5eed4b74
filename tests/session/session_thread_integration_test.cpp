// The session thread against the stand-in server over 127.0.0.1: greetings, pushes, frame reading,
// reconnection and recovery from a broken or hostile peer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "session/support/session_fixture.h"
#include "support/loopback_sockets.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;
using hx::THXAudioFormat;

class SessionThread : public SessionFixture {
 protected:
  // The server's notification pushes are handled in order, so once this push is seen every frame
  // sent before it has been handled too.
  void Settle() {
    events.clear();
    server->PushEnableNotification();
    ASSERT_TRUE(EventSeen({hx::TServerEventKind::Enabled, {}}));
  }
};

TEST_F(SessionThread, GreetingDecidesAcceptanceAndFormat) {
  struct Case {
    const char* accepted;
    std::optional<std::string> format;
    bool connected, refused;
    THXAudioFormat audio;
  };
  const Case cases[] = {
      {"1", "ULAW", true, false, THXAudioFormat::uLaw},    {"-1", "ALAW", true, false, THXAudioFormat::aLaw},
      {"true", "ulaw", true, false, THXAudioFormat::MP3},  {"0", "PCM", false, true, THXAudioFormat::PCM},
      {"False", std::nullopt, false, true, THXAudioFormat::MP3},
      {"yes", "ULAW", false, false, THXAudioFormat::MP3},  // no Boolean: the greeting is dropped whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepted);
    SetUp();
    ServerConfig config;
    config.accepted_text = c.accepted;
    config.greeting_format = c.format;
    StartServer(config);
    StartSession(false);
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 1; }));
    Settle();
    EXPECT_EQ(Session().lconnected.load(), c.connected);
    EXPECT_EQ(Session().lauthorizationfailed.load(), c.refused);
    EXPECT_EQ(hx::ServerAudioFormat.load(), c.audio);
    EXPECT_EQ(Session().hxlist.Count(), 0u) << "a greeting is never filed";
    TearDown();
  }
}

TEST_F(SessionThread, PushesArePostedInOrderAndFileNothing) {
  using hx::TServerEventKind;
  StartServer();
  StartSession();
  server->PushEnableNotification();
  ASSERT_TRUE(EventSeen({TServerEventKind::Enabled, {}}));
  EXPECT_TRUE(hx::NotificationsEnabled.load());

  server->PushDisableNotification();
  ASSERT_TRUE(EventSeen({TServerEventKind::Disabled, {}}));
  EXPECT_FALSE(hx::NotificationsEnabled.load());

  server->PushNotificationStopped("Fire");
  server->PushNotificationActivated("");  // an empty caption is no event
  server->PushNotificationActivated("Fire");
  server->PushNotificationActivated("Lockdown");
  server->PushNotificationStopped("Lockdown");
  server->PushNotificationActivated("Weather");
  ASSERT_TRUE(EventSeen({TServerEventKind::Activated, "Weather"}));
  EXPECT_EQ(events, (std::vector<hx::TServerEvent>{{TServerEventKind::Enabled, {}},
                                                   {TServerEventKind::Disabled, {}},
                                                   {TServerEventKind::Stopped, {}},
                                                   {TServerEventKind::Activated, "Fire"},
                                                   {TServerEventKind::Activated, "Lockdown"},
                                                   {TServerEventKind::Stopped, {}},
                                                   {TServerEventKind::Activated, "Weather"}}));
  EXPECT_EQ(Session().hxlist.Count(), 0u);
}

TEST_F(SessionThread, FramesTogetherGarbageBetweenAndIconPayloads) {
  ServerConfig config;
  config.notifications = {{"Big", std::string(1000, '\x5A')}, {"Empty", ""}};
  StartServer(config);
  StartSession();

  // Two frames in one write, the first not XML: it is dropped, the second handled.
  server->SendRaw(FrameOf("this is not xml") +
                  FrameOf("<HXAPPSERVER><O NAME=\"NOTIFICATION\"/><C NAME=\"ENABLENOTIFICATION\"/></HXAPPSERVER>"));
  ASSERT_TRUE(EventSeen({hx::TServerEventKind::Enabled, {}}));

  std::optional<std::string> icon;
  hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("Big"), icon);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(*icon, std::string(1000, '\x5A'));

  std::optional<std::string> empty_icon;
  hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("Empty"), empty_icon);
  ASSERT_TRUE(empty_icon.has_value());
  EXPECT_TRUE(empty_icon->empty());

  ExpectUsable();  // the frame after each payload was read in step
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);
}

TEST_F(SessionThread, HostileOrBrokenFramesRestartTheConnection) {
  const std::string icon_reply_with_bad_count =
      FrameOf("<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETEMERGENCYALERTICON\"/><R N=\"12abc\"/></HXAPPSERVER>") +
      "payload bytes";
  const std::string cases[] = {
      std::string("\xFF\xFF\xFF\xF0", 4),               // negative count
      std::string("\x7F\xFF\xFF\xFF", 4),               // far above any sane frame
      icon_reply_with_bad_count,                        // payload would be read as the next frame
      std::string("\x00\x00\x00\x64", 4) + "only ten b",  // stalls half way: the read times out
  };
  StartServer();
  StartSession();
  std::size_t connections = 1;
  for (const std::string& bytes : cases) {
    server->SendRaw(bytes);
    ++connections;
    ASSERT_TRUE(server->WaitForConnections(connections, 15s)) << "the session did not start again";
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 1; }));
    ExpectUsable();
  }
  EXPECT_EQ(Session().hxlist.Count(), 0u);
}

TEST_F(SessionThread, ReconnectRequestAppliesNewSettingsAndNewGreeting) {
  StartServer();
  StartSession();
  EXPECT_EQ(hx::ServerAudioFormat.load(), THXAudioFormat::uLaw);
  EXPECT_TRUE(hx::TakeServerEvents().empty()) << "the first acceptance is start-up's own";

  server->SetGreeting("1", "MP3");
  Session().RequestReconnect();
  ASSERT_TRUE(server->WaitForConnections(2, 5s));
  ASSERT_TRUE(Eventually([] { return hx::ServerAudioFormat.load() == THXAudioFormat::MP3; }));
  // Accepted again, maybe by another server: the window is told to ask for its notifications anew.
  EXPECT_TRUE(EventSeen({hx::TServerEventKind::AcceptedAgain, {}}));
  events.clear();

  // Another server that refuses: the refusal is recorded, the earlier acceptance stays.
  ServerConfig refusing;
  refusing.accepted_text = "0";
  PagingServer other(refusing);
  hx::ServerPort.store(other.TcpPort());
  Session().RequestReconnect();
  ASSERT_TRUE(Eventually([&] { return Session().lauthorizationfailed.load(); }));
  EXPECT_TRUE(Session().lconnected.load());
  EXPECT_EQ(other.ConnectionsAccepted(), 1u);
  EXPECT_TRUE(hx::TakeServerEvents().empty()) << "a refusal is no acceptance";
}

// The window writes a request while a long frame is only partly here: the frame is read on to its end
// and filed whole, on the same connection.
TEST_F(SessionThread, ARequestWrittenWhileAFrameArrivesLeavesTheFrameWhole) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();
  const std::string text = "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETEMERGENCYALERTLIST\"/><N>0</N><X>" +
                           std::string(200000, 'x') + "</X></HXAPPSERVER>";
  const std::string frame = hx::EncodeFrame(text);
  server->PushEnableNotification();
  server->SendRaw(frame.substr(0, 1000));
  // The push ahead of it handled, the session goes on into the frame and waits for the rest.
  ASSERT_TRUE(EventSeen({hx::TServerEventKind::Enabled, {}}));
  std::this_thread::sleep_for(300ms);
  Session().SendXMLCommand(hx::GetEmergencyAlertListRequest());
  ASSERT_TRUE(server->WaitForRequests(1, 5s));
  std::this_thread::sleep_for(1500ms);
  server->SendRaw(frame.substr(1000));

  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 1; })) << "the frame was not filed";
  const auto filed = Session().hxlist.TakeFirst([](const hx::THXMessageRec&) { return true; });
  EXPECT_EQ(filed->xmlstring, text);
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);
  server->SetRepliesEnabled(true);
  ExpectUsable();
}

// A TCP port the settings hold as typed but no connection can use: never tried (cut to 16 bits it would
// name another port), said once in the log, and taken by start-up as a failed connection.
TEST_F(SessionThread, APortOutsideTheRangeIsNotTriedAndTheLogSaysWhy) {
  for (const int64_t offset : {int64_t{65536}, int64_t{-65536}}) {
    SCOPED_TRACE(offset);
    SetUp();
    StartServer();
    const int32_t port = static_cast<int32_t>(server->TcpPort() + offset);
    hx::ServerPort.store(port);
    StartSession(false);
    ASSERT_TRUE(Eventually([&] { return Session().lconnectfailed.load(); }));
    Session().lconnectfailed = false;
    ASSERT_TRUE(Eventually([&] { return Session().lconnectfailed.load(); })) << "tried again";
    EXPECT_FALSE(server->WaitForConnections(1, 300ms)) << "connected to the port cut to 16 bits";
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"Not connecting to the server: TCP port " + std::to_string(port) +
                                                    " is outside 1-65535"}));
    // Put right, the next reconnect connects.
    hx::ServerPort.store(server->TcpPort());
    Session().RequestReconnect();
    EXPECT_TRUE(Eventually([&] { return Session().lconnected.load(); }));
    TearDown();
  }
}

TEST_F(SessionThread, ServerDownAtStartIsRetriedUntilItComes) {
  const uint16_t port = UnusedLoopbackPort();

  hx::ServerAddress.Set("127.0.0.1");
  hx::ServerPort.store(port);
  StartSession(false);
  ASSERT_TRUE(Eventually([&] { return Session().lconnectfailed.load(); }));
  EXPECT_FALSE(Session().lconnected.load());

  ServerConfig config;
  config.tcp_port = port;
  StartServer(config);
  EXPECT_TRUE(Eventually([&] { return Session().lconnected.load(); }, 10s));
}

}  // namespace
}  // namespace hxtest
