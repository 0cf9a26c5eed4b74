// The stand-in server seen from a raw socket: the greeting, each reply read by position, the icon bytes
// behind their frame, the busy pair, the pushes, and the requests it records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paging_server.h"
#include "support/station_socket.h"

namespace hxtest {
namespace {

// Four-byte big-endian length, the same layout SendFrame writes: n = 258 gives the bytes 0, 0, 1,
// 2.
std::string Count(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Builds a request shaped unlike FixedRequest, with self-closing tags, a first element named
// HXOBJECTCOUNT, inline parameters and a trailing newline. The tests that use it expect the same
// replies, so the server cannot be matching FixedRequest's exact text.
std::string DocumentRequest(const std::string& object, const std::string& command, const std::string& param) {
  return "<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"" + object + "\"/><HXCOMMAND NAME=\"" + command + "\"/>" + param +
         "</HXAPPCLIENT>\n";
}

class RepliesTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server built from Config(), so setter calls never carry over from one
  // test to the next.
  RepliesTest() : server_(Config()) {}
  static ServerConfig Config() {
    ServerConfig cfg;
    // One name has non-ASCII UTF-8 and one has every XML special character, so a zone listing
    // exercises both code-page conversion and escaping.
    cfg.zones = {{"1", "Lobby"}, {"7", "Caf\xC3\xA9 \xE2\x82\xAC"}, {"9", "A&B \"q\" <x>"}};
    // Fire has a 1000-byte icon and Weather an empty one; IconBytesFollowTheirFrame needs one of
    // each.
    cfg.notifications = {{"Fire", std::string(1000, '\x5A')}, {"Weather", ""}};
    return cfg;
  }
  // A connected station whose greeting has been read.
  std::unique_ptr<StationSocket> Station() {
    auto s = std::make_unique<StationSocket>(server_.TcpPort());
    // The greeting is consumed here, so the next ReadFrame sees a reply. EXPECT is used because
    // gtest's ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(s->ReadFrame().has_value());
    return s;
  }
  Positions Ask(StationSocket& s, const std::string& request) {
    s.SendFrame(request);
    // A missing reply becomes an empty string, which Positions cannot parse. Attr then returns
    // "<missing>", so the comparisons fail instead of crashing.
    return Positions(s.ReadFrame().value_or(""));
  }
  PagingServer server_;
};

TEST_F(RepliesTest, GreetingBytesAreExact) {
  StationSocket s(server_.TcpPort());
  const std::string text =
      "<HXSERVER><HXOBJECT NAME=\"WELCOME\"/><HXCOMMAND NAME=\"WELCOME\"/>"
      "<STATUS SERVER=\"Stand-in\" VERSION=\"1\" ACCEPTED=\"1\" AUDIOFORMAT=\"ULAW\"/></HXSERVER>";
  // Read as raw bytes so the count prefix and every byte of the text are compared. Silent then
  // shows nothing follows the greeting.
  EXPECT_EQ(s.ReadExact(4 + text.size()), Count(text.size()) + text);
  EXPECT_TRUE(s.Silent(100ms));
}

TEST_F(RepliesTest, GreetingChangesApplyToLaterConnections) {
  StationSocket before(server_.TcpPort());
  // Waiting until the first connection is accepted makes SetGreeting apply after it. `before`
  // still gets ACCEPTED "1" while `after` gets "False".
  ASSERT_TRUE(server_.WaitForConnections(1, 5s));
  server_.SetGreeting("False", std::nullopt);
  StationSocket after(server_.TcpPort());

  const Positions old_greeting(before.ReadFrame().value_or(""));
  EXPECT_EQ(old_greeting.Attr(2, 2), "1");
  const Positions greeting(after.ReadFrame().value_or(""));
  EXPECT_EQ(greeting.Root(), "HXSERVER");
  EXPECT_EQ(greeting.Attr(0, 0), "WELCOME");
  EXPECT_EQ(greeting.Attr(1, 0), "WELCOME");
  EXPECT_EQ(greeting.Attr(2, 2), "False");
  // The original STATUS has four attributes; giving nullopt as the format drops AUDIOFORMAT and
  // leaves three.
  EXPECT_EQ(greeting.AttrCount(2), 3u);
}

TEST(GreetingOff, NothingIsSentOnConnect) {
  ServerConfig cfg;
  cfg.greet = false;
  PagingServer server(cfg);
  StationSocket s(server.TcpPort());
  // A closed connection would also wake poll, so this passes only while the connection stays open
  // and quiet.
  EXPECT_TRUE(s.Silent(200ms));
}

TEST_F(RepliesTest, ListsZonesByPositionIn1252) {
  auto s = Station();
  s->SendFrame(FixedRequest("PAGING", "LISTZONES"));
  const std::string bytes = s->ReadFrame().value_or("");
  // Checked on the raw bytes because Positions converts back to UTF-8, so the 1252 form is visible
  // only here.
  EXPECT_NE(bytes.find("Caf\xE9 \x80"), std::string::npos) << "names travel in Windows-1252";
  const Positions r(bytes);
  ASSERT_TRUE(r.Ok()) << bytes;
  EXPECT_EQ(r.Root(), "HXAPPSERVER");
  EXPECT_EQ(r.Attr(0, 0), "PAGING");
  EXPECT_EQ(r.Attr(1, 0), "LISTZONES");
  EXPECT_EQ(r.Text(2), "3");
  const std::vector<std::pair<std::string, std::string>> zones = {
      {"1", "Lobby"}, {"7", "Caf\xC3\xA9 \xE2\x82\xAC"}, {"9", "A&B \"q\" <x>"}};
  // Three header children (object, command, count text) plus one per zone gives 6, with zones in
  // config order as id then name.
  ASSERT_EQ(r.ChildCount(), 3 + zones.size());
  for (std::size_t i = 0; i < zones.size(); ++i) {
    EXPECT_EQ(r.Attr(3 + i, 0), zones[i].first);
    EXPECT_EQ(r.Attr(3 + i, 1), zones[i].second);
  }
}

TEST_F(RepliesTest, ListsNotificationsAndConfigSettings) {
  auto s = Station();
  const Positions list = Ask(*s, FixedRequest("PAGING", "GETEMERGENCYALERTLIST"));
  EXPECT_EQ(list.Attr(1, 0), "GETEMERGENCYALERTLIST");
  EXPECT_EQ(list.Text(2), "2");
  EXPECT_EQ(list.Attr(3, 0), "Fire");
  EXPECT_EQ(list.Attr(4, 0), "Weather");

  EXPECT_EQ(Ask(*s, FixedRequest("PAGING", "GETPAGINGCONFIGSETTINGS")).Attr(2, 2), "1");
  server_.SetNotificationsEnabled(false);
  // The change takes effect on a connection that is already open, for the very next request.
  EXPECT_EQ(Ask(*s, FixedRequest("PAGING", "GETPAGINGCONFIGSETTINGS")).Attr(2, 2), "0");
}

TEST_F(RepliesTest, SendPageAnswersFormatRtpOrBusyPair) {
  auto s = Station();
  const std::string request =
      "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>"
      "<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\"10.0.0.5\"></PARAMETERS><ZONE NAME=\"Hall\"></ZONE>"
      "<ZONE NAME=\"Gym\"></ZONE></HXAPPCLIENT>";
  struct Case {
    std::string format;
    bool rtp, busy;
    std::vector<std::string> attrs;
  };
  const std::vector<Case> cases = {
      {"ULAW", true, false, {"S", "0", "ULAW", "1"}},
      {"MP3", false, false, {"S", "0", "MP3", "0"}},
      {"MP3", false, true, {"E", "-2012"}},
  };
  for (const Case& c : cases) {
    server_.SetPageReply(c.format, c.rtp);
    server_.SetBusy(c.busy);
    const Positions r = Ask(*s, request);
    EXPECT_EQ(r.Attr(1, 0), "SENDPAGE");
    // ASSERT stops at a count mismatch, so the loop below never indexes past the attributes.
    ASSERT_EQ(r.AttrCount(2), c.attrs.size()) << c.format << " busy " << c.busy;
    for (std::size_t i = 0; i < c.attrs.size(); ++i) EXPECT_EQ(r.Attr(2, i), c.attrs[i]);
  }
}

TEST_F(RepliesTest, IconBytesFollowTheirFrame) {
  auto s = Station();
  struct Case {
    std::string caption;
    std::size_t size;
  };
  for (const Case& c : {Case{"Fire", 1000}, Case{"Weather", 0}, Case{"Unknown", 0}}) {
    s->SendFrame(DocumentRequest("PAGING", "GETEMERGENCYALERTICON", "<PARAMETERS CAPTION=\"" + c.caption + "\"/>"));
    const Positions r(s->ReadFrame().value_or(""));
    EXPECT_EQ(r.Attr(1, 0), "GETEMERGENCYALERTICON");
    // The icon reply's size is the first attribute of child 2, and an unknown caption answers 0.
    ASSERT_EQ(r.Attr(2, 0), std::to_string(c.size)) << c.caption;
    if (c.size > 0) {
      // ReadExact never reads beyond what it is asked for, so only the raw payload is consumed
      // here.
      EXPECT_EQ(s->ReadExact(c.size), std::string(c.size, '\x5A'));
    }
    // The next frame starts right after the payload.
    EXPECT_EQ(Ask(*s, FixedRequest("PAGING", "LISTZONES")).Attr(1, 0), "LISTZONES") << c.caption;
  }
}

TEST_F(RepliesTest, AlertRequestsAreAnsweredThenPushedToEveryStation) {
  auto requester = Station();
  auto other = Station();
  struct Case {
    std::string command, event;
  };
  for (const Case& c : {Case{"ACTIVATEALERT", "NOTIFICATIONACTIVATED"}, Case{"STOPALERT", "NOTIFICATIONSTOPPED"}}) {
    requester->SendFrame(DocumentRequest("NOTIFICATION", c.command, "<PARAMETERS NAME=\"Fire &amp; Smoke\"/>"));
    // The requester gets its reply first and only then the push, so this read order matters.
    const Positions reply(requester->ReadFrame().value_or(""));
    EXPECT_EQ(reply.Attr(0, 0), "NOTIFICATION");
    EXPECT_EQ(reply.Attr(1, 0), c.command);
    for (StationSocket* station : {requester.get(), other.get()}) {
      const Positions push(station->ReadFrame().value_or(""));
      EXPECT_EQ(push.Root(), "HXAPPSERVER");
      EXPECT_EQ(push.Attr(0, 0), "NOTIFICATION");
      EXPECT_EQ(push.Attr(1, 0), c.event);
      // The name is sent escaped, and Positions unescapes it, so the push's text matches the
      // decoded form.
      EXPECT_EQ(push.Attr(2, 0), "Fire & Smoke");
    }
  }
  // Each request produced exactly one push at the other station.
  EXPECT_TRUE(other->Silent(100ms));
}

TEST_F(RepliesTest, EnableAndDisablePushesReachEveryStation) {
  auto a = Station();
  auto b = Station();
  server_.PushEnableNotification();
  server_.PushDisableNotification();
  // Each station receives both pushes in the order they were sent.
  for (StationSocket* station : {a.get(), b.get()}) {
    for (const char* event : {"ENABLENOTIFICATION", "DISABLENOTIFICATION"}) {
      const Positions push(station->ReadFrame().value_or(""));
      EXPECT_EQ(push.Attr(0, 0), "NOTIFICATION");
      EXPECT_EQ(push.Attr(1, 0), event);
    }
  }
}

TEST_F(RepliesTest, RecordsRequestsByteExact) {
  auto s = Station();
  const std::string listzones = FixedRequest("PAGING", "LISTZONES");
  // Fixing the length pins the count prefix below: 102 is 0x66.
  ASSERT_EQ(listzones.size(), 102u);
  s->SendFrame(listzones);
  // Neither XML nor valid UTF-8; it is recorded but gets no reply.
  s->SendFrame("\xE9t\xE9 <not xml");
  s->SendFrame(DocumentRequest("NOTIFICATION", "STOPALERT", "<PARAMETERS NAME=\"x\"/>"));
  // Requests arrive on the server's side asynchronously, so this wait comes before Requests() is
  // read.
  ASSERT_TRUE(server_.WaitForRequests(3, 5s));

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].count_bytes, std::string("\0\0\0\x66", 4));
  EXPECT_EQ(requests[0].text, listzones);
  EXPECT_EQ(requests[0].object, "PAGING");
  EXPECT_EQ(requests[0].command, "LISTZONES");
  EXPECT_EQ(requests[1].text, "\xE9t\xE9 <not xml") << "an ill-formed request is kept as it came";
  EXPECT_EQ(requests[1].object, "");
  EXPECT_EQ(requests[2].command, "STOPALERT");

  // The ill-formed one got no answer: the replies are LISTZONES, then STOPALERT and its push.
  EXPECT_EQ(Positions(s->ReadFrame().value_or("")).Attr(1, 0), "LISTZONES");
  // The STOPALERT push still pending on the socket is left unread.
  EXPECT_EQ(Positions(s->ReadFrame().value_or("")).Attr(1, 0), "STOPALERT");
  server_.ClearRequests();
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RepliesTest, SilentWhileRepliesAreDisabled) {
  auto s = Station();
  server_.SetRepliesEnabled(false);
  s->SendFrame(FixedRequest("PAGING", "LISTZONES"));
  // The request is still recorded even though nothing is sent back.
  ASSERT_TRUE(server_.WaitForRequests(1, 5s));
  EXPECT_TRUE(s->Silent(200ms));
  server_.SetRepliesEnabled(true);
  // The earlier LISTZONES gets no late answer; the next frame is the reply to this request.
  EXPECT_EQ(Ask(*s, FixedRequest("PAGING", "GETEMERGENCYALERTLIST")).Attr(1, 0), "GETEMERGENCYALERTLIST");
}

}  // namespace
}  // namespace hxtest
