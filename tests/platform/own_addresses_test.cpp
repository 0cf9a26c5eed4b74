// The station's own-address list: which address goes first into a page request, from fixed tables of
// looked-up and interface addresses, and the list of this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

#include <string>
#include <vector>

#include "platform/system_helpers.h"
#include "platform/unique_fd.h"

namespace {

using List = std::vector<std::string>;

TEST(OwnAddresses, LoopbackOnlyWhenThereIsNothingElse) {
  struct Case {
    const char* name;
    List looked_up, interfaces, expected;
  };
  const Case cases[] = {
      {"stock host table: the name resolves to 127.0.1.1", {"127.0.1.1"}, {"127.0.0.1", "192.168.1.20"},
       {"192.168.1.20"}},
      {"lookup order kept", {"10.0.0.5", "192.168.1.20"}, {}, {"10.0.0.5", "192.168.1.20"}},
      {"loopback first in the lookup goes", {"127.0.1.1", "10.0.0.5", "127.0.0.1", "172.16.0.2"}, {},
       {"10.0.0.5", "172.16.0.2"}},
      {"the lookup's addresses win over the interfaces'", {"10.0.0.5"}, {"192.168.1.20"}, {"10.0.0.5"}},
      {"interfaces in their order, loopback left out", {}, {"127.0.0.1", "192.168.1.20", "10.8.0.1"},
       {"192.168.1.20", "10.8.0.1"}},
      {"nothing but loopback: the lookup's first", {"127.0.1.1"}, {"127.0.0.1"}, {"127.0.1.1", "127.0.0.1"}},
      {"whole 127/8 is loopback, 128.x is not", {"127.255.255.254", "128.0.0.1"}, {}, {"128.0.0.1"}},
      {"duplicates kept once", {"10.0.0.5", "10.0.0.5"}, {}, {"10.0.0.5"}},
      {"no address at all", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, hx::OrderOwnAddresses(c.looked_up, c.interfaces));
  }
}

// The first entry is what a page tells the server: an address of this machine (a socket can be bound
// to it), and a loopback one only when no interface has another.
TEST(OwnAddresses, ThisMachineOffersAnAddressOfItsOwnFirst) {
  const List list = hx::GetLocalIPList();
  ASSERT_FALSE(list.empty()) << "every machine has at least its loopback interface";
  for (const std::string& ip : list) {
    SCOPED_TRACE(ip);
    const hx::UniqueFd fd = hx::MakeUniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &addr.sin_addr), 1);
    EXPECT_EQ(bind(fd.get().fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  }
  bool other_interface = false;
  ifaddrs* first = nullptr;
  ASSERT_EQ(getifaddrs(&first), 0);
  for (const ifaddrs* i = first; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    other_interface = other_interface || (a >> 24 != 127 && a != 0);
  }
  freeifaddrs(first);
  EXPECT_EQ(other_interface, !hx::IsLoopbackAddress(list.front())) << list.front();
}

}  // namespace
