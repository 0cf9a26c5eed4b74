// Looking datagram destinations up away from the send path: a dotted address is never looked up, a
// slow lookup never holds a sender, a name that fails is logged once and once more when it works again,
// a changed address is followed, a sender makes at most one lookup a second whatever happens, a host's
// last good address serves the next page at once, a slow first address is logged, and a lookup that
// cannot start leaves nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/destination_resolver.h"
#include "platform/support/scripted_lookup.h"
#include "platform/udp_sender.h"
#include "platform/unique_fd.h"
#include "support/collected_lines.h"

namespace {

using namespace std::chrono_literals;
using hxtest::Address;
using hxtest::ScriptedLookup;

using Lines = hxtest::CollectedLines;

TEST(DestinationResolverTest, ADottedAddressIsNeverLookedUp) {
  for (const char* host : {"127.0.0.1", "10.1.2.3", "192.168.200.7"}) {
    SCOPED_TRACE(host);
    auto lookup = std::make_shared<ScriptedLookup>();
    hx::ResolverOptions options;
    options.lookup = ScriptedLookup::Use(lookup);
    hx::DestinationResolver resolver(host, options);
    const auto current = resolver.Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(Address(host).s_addr, current->s_addr);
    EXPECT_TRUE(resolver.AwaitFirstAnswer());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(0, lookup->Calls());
  }
}

TEST(DestinationResolverTest, ASlowLookupHoldsNeitherTheSenderNorTheResolversEnd) {
  auto lookup = std::make_shared<ScriptedLookup>();
  lookup->Set(Address("127.0.0.1"));
  lookup->Hold(true);
  hx::ResolverOptions options;
  options.lookup = ScriptedLookup::Use(lookup);
  options.known = std::make_shared<hx::KnownAddresses>();
  hx::UdpSender sender(options);
  sender.Prepare("paging.test");
  // The lookup is under way and holds; a send neither waits for it nor sends anywhere.
  ASSERT_TRUE(lookup->WaitCalls(1));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(sender.SendBuffer("paging.test", 9, "x", 1));
  EXPECT_EQ(1, lookup->Calls());
  lookup->Hold(false);
  EXPECT_TRUE(sender.AwaitAddress("paging.test"));

  // A resolver whose lookup hangs ends at once; its thread finishes the lookup alone.
  lookup->Hold(true);
  auto ended = std::async(std::launch::async, [&] {
    hx::DestinationResolver resolver("other.test", options);
    lookup->WaitCalls(2);
  });
  EXPECT_EQ(std::future_status::ready, ended.wait_for(5s));
  lookup->Hold(false);
}

TEST(DestinationResolverTest, ANameThatFailsIsLoggedOnceAndOnceMoreWhenItResolvesAgain) {
  auto lookup = std::make_shared<ScriptedLookup>();
  auto lines = std::make_shared<Lines>();
  hx::ResolverOptions options;
  options.lookup = ScriptedLookup::Use(lookup);
  options.refresh = 1ms;
  options.retry = 1ms;
  options.log = Lines::Sink(lines);
  options.known = std::make_shared<hx::KnownAddresses>();
  hx::DestinationResolver resolver("paging.test", options);
  EXPECT_FALSE(resolver.AwaitFirstAnswer());
  ASSERT_TRUE(lookup->WaitAnswered(5));
  EXPECT_FALSE(resolver.Current());

  lookup->Set(Address("127.0.0.7"));
  ASSERT_TRUE(lookup->WaitAnswered(lookup->Calls() + 5));
  ASSERT_TRUE(resolver.Current());
  EXPECT_EQ(Address("127.0.0.7").s_addr, resolver.Current()->s_addr);

  // Failing again: the last good address stays.
  lookup->Set(std::nullopt);
  ASSERT_TRUE(lookup->WaitAnswered(lookup->Calls() + 5));
  ASSERT_TRUE(resolver.Current());
  EXPECT_EQ(Address("127.0.0.7").s_addr, resolver.Current()->s_addr);

  EXPECT_EQ((std::vector<std::string>{"Cannot resolve host \"paging.test\": Name or service not known",
                                      "Host \"paging.test\" resolves again: 127.0.0.7",
                                      "Cannot resolve host \"paging.test\": Name or service not known"}),
            lines->Get());
}

TEST(DestinationResolverTest, ALaterPageStartsOnTheHostsLastGoodAddressWhileItsLookupRuns) {
  auto lookup = std::make_shared<ScriptedLookup>();
  lookup->Set(Address("127.0.0.1"));
  hx::ResolverOptions options;
  options.lookup = ScriptedLookup::Use(lookup);
  options.known = std::make_shared<hx::KnownAddresses>();
  {
    hx::DestinationResolver first_page("paging.test", options);
    ASSERT_TRUE(first_page.AwaitFirstAnswer());
  }
  // The next page's lookup hangs: it starts on the address the first page found, without waiting.
  lookup->Hold(true);
  lookup->Set(Address("127.0.0.2"));
  hx::DestinationResolver next_page("paging.test", options);
  ASSERT_TRUE(next_page.Current());
  EXPECT_EQ(Address("127.0.0.1").s_addr, next_page.Current()->s_addr);
  auto answered = std::async(std::launch::async, [&] { return next_page.AwaitFirstAnswer(); });
  ASSERT_EQ(std::future_status::ready, answered.wait_for(5s)) << "no wait for the lookup";
  EXPECT_TRUE(answered.get());
  // Another host has no address yet.
  hx::DestinationResolver other("other.test", options);
  EXPECT_FALSE(other.Current());

  // The lookup, off the schedule, brings the page (and the pages after it) to the new address.
  lookup->Hold(false);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (next_page.Current()->s_addr != Address("127.0.0.2").s_addr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(Address("127.0.0.2").s_addr, next_page.Current()->s_addr);
  lookup->Hold(true);
  hx::DestinationResolver third_page("paging.test", options);
  ASSERT_TRUE(third_page.Current());
  EXPECT_EQ(Address("127.0.0.2").s_addr, third_page.Current()->s_addr);
  lookup->Hold(false);
}

TEST(DestinationResolverTest, AFirstAddressThatTakesOverASecondIsLoggedOnce) {
  auto lookup = std::make_shared<ScriptedLookup>();
  lookup->Set(Address("127.0.0.1"));
  auto lines = std::make_shared<Lines>();
  hx::ResolverOptions options;  // a page's second
  options.lookup = ScriptedLookup::Use(lookup);
  options.log = Lines::Sink(lines);
  options.refresh = 1ms;  // lookups after the first one say nothing, however long they take
  options.retry = 1ms;
  options.known = std::make_shared<hx::KnownAddresses>();
  {
    // An answer at once: nothing to say.
    hx::DestinationResolver quick("quick.test", options);
    ASSERT_TRUE(quick.AwaitFirstAnswer());
  }
  lookup->Hold(true);
  {
    hx::DestinationResolver slow("paging.test", options);
    ASSERT_TRUE(lookup->WaitCalls(2));
    std::this_thread::sleep_for(1200ms);
    lookup->Hold(false);
    ASSERT_TRUE(slow.AwaitFirstAnswer());
    ASSERT_TRUE(lookup->WaitAnswered(6));
  }
  // A page to a host an earlier page reached starts at once, however long its own lookup takes.
  lookup->Hold(true);
  {
    hx::DestinationResolver known("paging.test", options);
    std::this_thread::sleep_for(1200ms);
    lookup->Hold(false);
    // Lookups go on back to back (1 ms apart): a few more answers mean its held one has answered.
    ASSERT_TRUE(lookup->WaitAnswered(lookup->Calls() + 3));
  }
  const std::vector<std::string> logged = lines->Get();
  ASSERT_EQ(1u, logged.size());
  // The wait is at least the 1.2 s the lookup was held; a busy machine may make it longer.
  ASSERT_EQ(0u, logged[0].rfind("Waited ", 0)) << logged[0];
  EXPECT_GE(std::stod(logged[0].substr(7)), 1.2) << logged[0];
  EXPECT_NE(std::string::npos, logged[0].find(" s for the address of host \"paging.test\"")) << logged[0];
}

// Thread creation that fails as it does when the process is out of threads or memory: every new thread
// asks for a stack larger than the address space.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_attr_t attr;
    pthread_getattr_default_np(&saved_);
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{1} << 47);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

TEST(DestinationResolverTest, ALookupThatCannotStartLeavesNothingBehind) {
  auto lookup = std::make_shared<ScriptedLookup>();
  lookup->Set(Address("127.0.0.1"));
  hx::ResolverOptions options;
  options.lookup = ScriptedLookup::Use(lookup);
  options.known = std::make_shared<hx::KnownAddresses>();
  hx::UdpSender sender(options);
  {
    const NoNewThreads no_threads;
    try {
      sender.Prepare("paging.test");
      ADD_FAILURE() << "the lookup started";
    } catch (const std::system_error& e) {
      // The page's log line names what failed.
      EXPECT_EQ(0u, std::string(e.what()).rfind("cannot start the lookup of paging.test: ", 0)) << e.what();
    }
    EXPECT_THROW(sender.SendBuffer("other.test", 9, "x", 1), std::system_error);
  }
  // A page's end asks every resolver of its sender to stop waiting: there is none to trip over.
  sender.Interrupt();
  // And the host is looked up afresh when threads can be made again (held, so the wait ends only by the
  // interruption).
  lookup->Hold(true);
  sender.Prepare("paging.test");
  EXPECT_FALSE(sender.AwaitAddress("paging.test")) << "interrupted";
  lookup->Hold(false);
  EXPECT_TRUE(lookup->WaitAnswered(1));
}

// A datagram socket on a loopback address and a given port (0: any).
hx::UniqueFd Receiver(const char* address, uint16_t& port) {
  hx::UniqueFd fd = hx::MakeUniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = Address(address);
  addr.sin_port = htons(port);
  if (!fd || bind(fd.get().fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  socklen_t len = sizeof addr;
  getsockname(fd.get().fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool Readable(const hx::UniqueFd& fd, int timeout_ms) {
  pollfd p{fd.get().fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

TEST(DestinationResolverTest, ASenderFollowsTheHostToItsNewAddress) {
  uint16_t port = 0;
  const hx::UniqueFd first = Receiver("127.0.0.1", port);
  const hx::UniqueFd second = Receiver("127.0.0.2", port);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  auto lookup = std::make_shared<ScriptedLookup>();
  lookup->Set(Address("127.0.0.1"));
  hx::ResolverOptions options;
  options.lookup = ScriptedLookup::Use(lookup);
  options.refresh = 20ms;
  hx::UdpSender sender(options);
  ASSERT_TRUE(sender.SendBuffer("paging.test", port, "a", 1));
  EXPECT_TRUE(Readable(first, 5000));

  lookup->Set(Address("127.0.0.2"));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(sender.SendBuffer("paging.test", port, "b", 1)) << "the last good address is kept meanwhile";
    moved = Readable(second, 10);
  }
  EXPECT_TRUE(moved);
}

// Sending 50 datagrams a second for a while, with the name failing, or found while every send fails:
// the sender looks the host up at most once a second (plus the first lookup).
struct RateCase {
  const char* name;
  bool resolves;
  std::size_t datagram_bytes;  // too big for UDP: every send fails
};

class LookupRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(LookupRateTest, AtMostOneLookupASecond) {
  auto lookup = std::make_shared<ScriptedLookup>();
  if (GetParam().resolves) lookup->Set(Address("127.0.0.1"));
  hx::ResolverOptions options;  // the intervals a page uses
  options.lookup = ScriptedLookup::Use(lookup);
  hx::UdpSender sender(options);
  const std::string datagram(GetParam().datagram_bytes, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 125; ++i) {
    try {
      sender.SendBuffer("paging.test", 9, datagram.data(), datagram.size());
    } catch (const hx::UdpError&) {
    }
    std::this_thread::sleep_for(20ms);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(lookup->Calls(), 1);
  EXPECT_LE(lookup->Calls(), 1 + static_cast<int>(seconds)) << "over " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupRateTest,
                         testing::Values(RateCase{"NameFails", false, 1}, RateCase{"EverySendFails", true, 70000}),
                         [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
