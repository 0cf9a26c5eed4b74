// Requests and the reply queue against the stand-in server: the bytes the server receives, which
// reply a request takes, and what happens when nothing comes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "session/protocol.h"
#include "session/request_documents.h"
#include "session/request_helpers.h"
#include "session/session_state.h"
#include "session/support/session_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

std::string ZoneReply(const std::string& command, const std::string& zone) {
  return "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"" + command + "\"/><N>1</N><Z ID=\"9\" NAME=\"" + zone +
         "\"/></HXAPPSERVER>";
}

class RequestHelpers : public SessionFixture {};

TEST_F(RequestHelpers, RequestsArriveByteExact) {
  StartServer();
  StartSession();
  std::string reply;
  hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
  hx::SendRequest("NOTIFICATION", "ACTIVATEALERT", hx::ActivateAlertRequest("Fire & Smoke"), reply);
  hx::SendRequest("PAGING", "SENDPAGE", hx::SendPageRequest({"Hall", "Gym"}, "10.0.0.5"), reply);
  ASSERT_TRUE(server->WaitForRequests(3, 5s));
  const auto requests = server->Requests();
  // Written out here rather than taken from the builders, so the wire is checked on its own.
  const std::string expected[] = {
      "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"LISTZONES\"></HXCOMMAND></HXAPPCLIENT>",
      "<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"NOTIFICATION\"/><HXCOMMAND NAME=\"ACTIVATEALERT\"/>"
      "<PARAMETERS NAME=\"Fire &amp; Smoke\"/></HXAPPCLIENT>\n",
      "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>"
      "<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\"10.0.0.5\"></PARAMETERS><ZONE NAME=\"Hall\"></ZONE>"
      "<ZONE NAME=\"Gym\"></ZONE></HXAPPCLIENT>",
  };
  const std::string counts[] = {std::string("\x00\x00\x00\x66", 4), std::string("\x00\x00\x00\x86", 4),
                                std::string("\x00\x00\x00\xD2", 4)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].count_bytes, counts[i]) << i;
    EXPECT_EQ(requests[i].text, expected[i]) << i;
  }
}

TEST_F(RequestHelpers, OldestMatchingReplyIsTakenAndMatchingIsExact) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();
  server->SendFrame(ZoneReply("listzones", "Lower"));  // differs in letter case: never taken
  server->SendFrame(ZoneReply("GETEMERGENCYALERTLIST", "Other"));  // same object, other command
  server->SendFrame(ZoneReply("LISTZONES", "Older"));
  server->SendFrame(ZoneReply("LISTZONES", "Newer"));
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 4; }));

  std::string reply;
  hx::WaitForReply("PAGING", "LISTZONES", reply);
  EXPECT_NE(reply.find("Older"), std::string::npos);
  reply.clear();
  hx::WaitForReply("PAGING", "LISTZONES", reply);
  EXPECT_NE(reply.find("Newer"), std::string::npos);
  EXPECT_EQ(Session().hxlist.Count(), 2u);
}

TEST_F(RequestHelpers, NoReplyLeavesTheTextAndALateReplyAnswersNothing) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();

  std::string reply = "as passed";
  const auto start = std::chrono::steady_clock::now();
  hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
  EXPECT_EQ(reply, "as passed");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);  // it waited its polls out

  // The answers to the first request arrive late (twice); the next request gets its own reply.
  server->SendFrame(ZoneReply("LISTZONES", "Late"));
  server->SendFrame(ZoneReply("LISTZONES", "Later"));
  server->SendFrame(ZoneReply("GETEMERGENCYALERTLIST", "Other"));  // another command's: kept
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 3; }));
  server->SetZones({{"1", "Fresh"}});
  server->SetRepliesEnabled(true);
  reply.clear();
  hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
  EXPECT_NE(reply.find("Fresh"), std::string::npos) << reply;
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Dropped 2 late replies to PAGING LISTZONES before asking again"}));
  EXPECT_EQ(Session().hxlist.Count(), 1u);

  // An icon request drops the icons still waiting: the one that comes after it is its own.
  server->SetRepliesEnabled(false);
  const std::string head = R"(<HXAPPSERVER><O NAME="PAGING"/><C NAME="GETEMERGENCYALERTICON"/><I N="4"/></HXAPPSERVER>)";
  server->SendRaw(hx::EncodeFrame(head) + "late");
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 2; }));
  std::thread answer([&, asked = server->Requests().size() + 1] {
    if (server->WaitForRequests(asked, 5s)) server->SendRaw(hx::EncodeFrame(head) + "mine");
  });
  std::optional<std::string> icon;
  hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("x"), icon);
  answer.join();
  EXPECT_EQ(icon, std::optional<std::string>("mine"));
  EXPECT_EQ(LogLines().back(), "Dropped 1 late reply to PAGING GETEMERGENCYALERTICON before asking again");
}

// A wait lasts as long as something could still answer it: a request whose connection closes before
// the reply ends its wait on the close, and a request made while no connection is up is not made at all.
// Either way the caller hears "no reply" long before the wait's limit (which a server that is up but slow
// still gets, as above).
TEST_F(RequestHelpers, AWaitEndsWithItsConnectionAndNoConnectionAnswersAtOnce) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();
  // Each request, and the time it took to hear "no reply".
  const std::function<bool()> requests[] = {
      [] {
        std::string reply;
        hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
        return !reply.empty();
      },
      [] {
        std::optional<std::string> icon;
        hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("x"), icon);
        return icon.has_value();
      },
  };
  const auto timed = [](const std::function<bool()>& request) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(request()) << "a reply came from nowhere";
    return std::chrono::steady_clock::now() - start;
  };
  constexpr auto kWellBeforeTheLimit = hx::kReplyWaitLimit / 2;

  // The server drops the connection as soon as the request has come on it.
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Eventually([&] { return Session().ConnectionUp(); }));
    std::thread dropper([&, asked = server->Requests().size() + 1] {
      if (server->WaitForRequests(asked, 5s)) server->DisconnectAll();
    });
    const auto waited = timed(requests[i]);
    dropper.join();
    EXPECT_EQ(server->Requests().size(), i + 1) << "the request was not written";
    EXPECT_LT(waited, kWellBeforeTheLimit) << "the wait outlived the connection its request went out on";
  }

  // No server any more: the session retries without a connection.
  server.reset();
  ASSERT_TRUE(Eventually([&] { return !Session().ConnectionUp(); }));
  for (const auto& request : requests) {
    EXPECT_LT(timed(request), kWellBeforeTheLimit) << "a request with no connection waited for a reply";
  }
}

// Icon replies do not name their icon: an icon request from a second thread (the window's, beside the
// re-ask after a new acceptance) goes out only once the one before it has its answer, so each takes its
// own icon.
TEST_F(RequestHelpers, IconRequestsFromTwoThreadsEachGetTheirOwnIcon) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();
  const auto icon_reply = [](const std::string& bytes) {
    return hx::EncodeFrame(R"(<HXAPPSERVER><O NAME="PAGING"/><C NAME="GETEMERGENCYALERTICON"/><I N=")" +
                           std::to_string(bytes.size()) + R"("/></HXAPPSERVER>)") +
           bytes;
  };
  const auto ask = [](const std::string& name) {
    std::optional<std::string> icon;
    hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest(name), icon);
    return icon.value_or("none");
  };
  std::string fire, flood;
  std::thread first([&] { fire = ask("Fire"); });
  ASSERT_TRUE(server->WaitForRequests(1, 5s));
  std::thread second([&] { flood = ask("Flood"); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server->Requests().size(), 1u) << "a second icon request went out while the first waited";
  server->SendRaw(icon_reply("FIRE"));
  const bool asked_again = server->WaitForRequests(2, 5s);
  if (asked_again) server->SendRaw(icon_reply("FLOOD"));
  first.join();
  second.join();
  ASSERT_TRUE(asked_again);
  EXPECT_EQ(fire, "FIRE");
  EXPECT_EQ(flood, "FLOOD");
}

TEST_F(RequestHelpers, QueuedRepliesGoWithTheirConnection) {
  ServerConfig config;
  config.replies_enabled = false;
  StartServer(config);
  StartSession();
  server->SendFrame(ZoneReply("LISTZONES", "Old"));
  server->SendFrame(ZoneReply("GETEMERGENCYALERTLIST", "Old"));
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 2; }));
  server->DisconnectAll();
  ASSERT_TRUE(server->WaitForConnections(2, 5s));
  ASSERT_TRUE(Eventually([&] { return Session().hxlist.Count() == 0; }));
  // Waited for without a request: nothing of the old connection answers it.
  std::string reply;
  hx::WaitForReply("PAGING", "GETEMERGENCYALERTLIST", reply);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Connection closed: dropped 2 unclaimed replies"}));
}

// Keeps the calling thread, and every thread it starts meanwhile, on one CPU. Restored at the end.
class OneCpu {
 public:
  OneCpu() {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    if (pinned_) (void)sched_setaffinity(0, sizeof before_, &before_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// A server that answers and hangs up at once: the session files the answer and finds the connection
// closed right behind it. The requests run on an idle-class thread on the one CPU of the session and the
// server, so the session, woken by the answer, runs on through the close before the request may look for
// its reply: every round sees the close first, and a fault shows in every round.
TEST_F(RequestHelpers, AReplyRightBeforeTheServerClosesIsTaken) {
  const OneCpu pinned;
  ServerConfig config;
  config.zones = {{"1", "Hall"}};
  config.notifications = {{"Fire", "BMicon"}};
  config.close_after_reply = true;
  StartServer(config);
  StartSession();
  constexpr int kRounds = 10;
  std::vector<std::string> lost;
  std::thread asker([&] {
    const sched_param idle{};
    (void)sched_setscheduler(0, SCHED_IDLE, &idle);  // this thread only
    for (int round = 0; round < kRounds; ++round) {
      // Asked only once the session holds a connection again (its greeting came): a request written
      // while it reconnects rightly gets no answer.
      if (round > 0) {
        if (!EventSeen({hx::TServerEventKind::AcceptedAgain, {}})) {
          lost.push_back("no new connection before round " + std::to_string(round));
          return;
        }
        events.clear();
      }
      // The pause after the greeting over, the session waits for input with nothing left to cut short
      // but this request.
      std::this_thread::sleep_for(2 * hx::TPagingTCPClientThread::kPassPause);
      if (round % 2 == 0) {
        std::string reply;
        hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
        if (reply.find("Hall") == std::string::npos) lost.push_back("zones, round " + std::to_string(round));
      } else {
        std::optional<std::string> icon;
        hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("Fire"), icon);
        if (icon != std::optional<std::string>("BMicon")) lost.push_back("icon, round " + std::to_string(round));
      }
    }
  });
  asker.join();
  EXPECT_EQ(lost, std::vector<std::string>{}) << "replies that came were answered as no response";
  EXPECT_EQ(Session().hxlist.Count(), 0u);
}

TEST_F(RequestHelpers, NothingIsSentWhileNotAccepted) {
  ServerConfig config;
  config.accepted_text = std::string("0");
  StartServer(config);
  StartSession(false);
  ASSERT_TRUE(Eventually([&] { return Session().lauthorizationfailed.load(); }));

  std::string reply;
  std::optional<std::string> icon;
  const auto start = std::chrono::steady_clock::now();
  hx::SendRequest("PAGING", "LISTZONES", hx::ListZonesRequest(), reply);
  hx::SendRequestForStream("PAGING", "GETEMERGENCYALERTICON", hx::GetEmergencyAlertIconRequest("x"), icon);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);  // returned without waiting for a reply
  EXPECT_TRUE(reply.empty());
  EXPECT_FALSE(icon.has_value());
  EXPECT_FALSE(server->WaitForRequests(1, 200ms));
}

TEST_F(RequestHelpers, PagingConfigSettings) {
  ServerConfig config;
  config.notifications_enabled = true;
  StartServer(config);
  StartSession();
  hx::GetPagingConfigSettings();
  EXPECT_TRUE(hx::NotificationsEnabled.load());

  server->SetNotificationsEnabled(false);
  hx::GetPagingConfigSettings();
  EXPECT_FALSE(hx::NotificationsEnabled.load());

  // A reply whose child 2 has two attributes: attribute 2 is empty, no Boolean, the flag stays.
  hx::NotificationsEnabled.store(true);
  server->SetRepliesEnabled(false);
  std::thread answer([&, asked = server->Requests().size() + 1] {
    if (server->WaitForRequests(asked, 5s)) {
      server->SendFrame(
          "<HXAPPSERVER><O NAME=\"PAGING\"/><C NAME=\"GETPAGINGCONFIGSETTINGS\"/><S A=\"x\" B=\"y\"/></HXAPPSERVER>");
    }
  });
  hx::GetPagingConfigSettings();
  answer.join();
  EXPECT_TRUE(hx::NotificationsEnabled.load());
  EXPECT_EQ(Session().hxlist.Count(), 0u) << "the reply was taken";
}

}  // namespace
}  // namespace hxtest
