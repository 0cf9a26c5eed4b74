// System helpers against the real system: the XDG autostart entry in a temporary config folder,
// the host's IPv4 list, and the UDP sender against a socket on 127.0.0.1.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_helpers.h"
#include "platform/udp_sender.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace {

// Every autostart call in these tests passes this name; EntryPath() holds the file name the
// helpers are expected to derive from it.
const std::string kName = "Halvorix Paging Station";

// Points XDG_CONFIG_HOME at a folder that does not exist yet, and puts the old value back after.
class AutostartTest : public testing::Test {
 protected:
  // The config folder sits two levels below the temporary folder and does not exist yet, so a
  // write must create "nested", "config" and "autostart" itself; one failure case puts a file at
  // "nested" instead.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_ = old;
    config_ = dir_.path() / "nested" / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  // Only XDG_CONFIG_HOME is put back here; a test that unsets HOME must restore it itself.
  void TearDown() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::path EntryPath() const { return config_ / "autostart" / "halvorix-paging-station.desktop"; }

  hxtest::TempDir dir_;
  std::filesystem::path config_;
  std::optional<std::string> saved_;
};

TEST_F(AutostartTest, WriteReplaceAndDelete) {
  EXPECT_EQ(hx::AutostartEntryPath(kName), EntryPath().string());

  // The program path is quoted and the argument follows it unquoted.
  hx::WriteAutostartEntry(kName, "/opt/hx/halvorix-paging", "startup");
  EXPECT_EQ(hxtest::ReadFileBytes(EntryPath()),
            "[Desktop Entry]\nType=Application\nName=Halvorix Paging Station\n"
            "Exec=\"/opt/hx/halvorix-paging\" startup\nX-GNOME-Autostart-enabled=true\n");

  // A path with a blank, a quote, a dollar and a percent sign stays one quoted argument.
  hx::WriteAutostartEntry(kName, "/my apps/a\"b$c%d", "");
  // Inside the quotes a quote or dollar is preceded by two backslashes and a percent sign is
  // doubled, so a"b is written as a\\"b and c%d as c%%d.
  EXPECT_EQ(hxtest::ReadFileBytes(EntryPath()),
            "[Desktop Entry]\nType=Application\nName=Halvorix Paging Station\n"
            "Exec=\"/my apps/a\\\\\"b\\\\$c%%d\"\nX-GNOME-Autostart-enabled=true\n");
  // The write went through a file renamed into place: nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(EntryPath().parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  // Deleting an entry that is already gone must not throw.
  hx::DeleteAutostartEntry(kName);
  EXPECT_FALSE(std::filesystem::exists(EntryPath()));
  EXPECT_NO_THROW(hx::DeleteAutostartEntry(kName));
}

TEST_F(AutostartTest, HomeConfigWhenXdgConfigHomeIsUnset) {
  // With XDG_CONFIG_HOME unset the path falls back to HOME/.config; TearDown still puts the
  // fixture's value back.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(hx::AutostartEntryPath(kName),
            std::string(std::getenv("HOME")) + "/.config/autostart/halvorix-paging-station.desktop");
}

// Root may write anywhere, so the failures come from what stands in the way: a file where a folder must
// go, a folder where the entry goes. The text names the entry, its path and the system's reason.
TEST_F(AutostartTest, FailuresNameTheEntryItsPathAndTheReason) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> act;
    std::string text;
    bool exists;
  };
  // Shared middle part of the expected messages; the no-home case has no path, so its text ends at
  // the name and omits " at ".
  const std::string entry = " the login-start entry \"Halvorix Paging Station\" at ";
  // Every case expects no entry afterwards, even "write over a folder" and "delete a folder",
  // where a folder stands at the entry's path: a folder there does not count as an entry.
  const Case cases[] = {
      {"write below a file", [&] { hxtest::WriteFileBytes(dir_.path() / "nested", "not a folder"); },
       [] { hx::WriteAutostartEntry(kName, "/opt/hx/halvorix-paging", "startup"); },
       "Unable to write" + entry + EntryPath().string() + ": " + std::strerror(ENOTDIR), false},
      {"write over a folder", [&] { std::filesystem::create_directories(EntryPath() / "x"); },
       [] { hx::WriteAutostartEntry(kName, "/opt/hx/halvorix-paging", "startup"); },
       "Unable to write" + entry + EntryPath().string() + ": " + std::strerror(EISDIR), false},
      {"delete a folder", [&] { std::filesystem::create_directories(EntryPath() / "x"); },
       [] { hx::DeleteAutostartEntry(kName); },
       "Unable to delete" + entry + EntryPath().string() + ": " + std::strerror(EISDIR), false},
      {"write with no home", [] {
         unsetenv("XDG_CONFIG_HOME");
         unsetenv("HOME");
       },
       [] { hx::WriteAutostartEntry(kName, "/opt/hx/halvorix-paging", "startup"); },
       "Unable to write the login-start entry \"Halvorix Paging Station\": HOME is not set", false},
  };
  // Read before the loop because the last case unsets HOME; each round then clears the previous
  // obstacle and sets both variables again.
  const std::string home = std::getenv("HOME");
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() / "nested");
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    c.arrange();
    try {
      c.act();
      // Reached only when act() returned normally; an exception of another type escapes the loop
      // and fails the test.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const hx::AutostartError& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
    }
    EXPECT_EQ(hx::AutostartEntryExists(kName), c.exists) << c.what;
  }
  // The last case left HOME unset, and TearDown does not restore it.
  setenv("HOME", home.c_str(), 1);
}

TEST_F(AutostartTest, AnEntryExistsWhenAFileStandsAtItsPath) {
  EXPECT_FALSE(hx::AutostartEntryExists(kName));
  hx::WriteAutostartEntry(kName, "/opt/hx/halvorix-paging", "startup");
  EXPECT_TRUE(hx::AutostartEntryExists(kName));
  hx::DeleteAutostartEntry(kName);
  EXPECT_FALSE(hx::AutostartEntryExists(kName));
}

// A datagram socket on 127.0.0.1 that the sender aims at.
class UdpSenderTest : public testing::Test {
 protected:
  void SetUp() override {
    receiver_ = hx::MakeUniqueFd(socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(receiver_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in addr lets the kernel pick a free port; getsockname then reads the chosen one back
    // into addr.
    ASSERT_EQ(bind(fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
  }
  int fd() const { return receiver_.get().fd; }

  struct Datagram {
    std::string bytes;
    uint16_t from_port = 0;
  };
  // Waits up to 5 s for the next datagram.
  std::optional<Datagram> Receive() {
    // A five-second poll keeps a lost datagram from hanging the test; a timeout or a failed
    // receive yields nullopt.
    pollfd p{fd(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return std::nullopt;
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    return Datagram{std::string(buf, static_cast<std::size_t>(n)), ntohs(from.sin_port)};
  }

  hx::UniqueFd receiver_;
  uint16_t port_ = 0;
};

TEST_F(UdpSenderTest, DatagramsArriveFromOneLocalPort) {
  hx::UdpSender sender;
  // Zero before the first send: the sender's socket has no local port yet.
  EXPECT_EQ(sender.LocalPort(), 0);
  // The length is given because the literal holds a zero byte, at which a plain char* constructor
  // would stop: 4 header bytes plus 7 of "payload" make 11.
  const std::string first("\x80\x0e\x00\x01payload", 11);
  sender.SendBuffer("127.0.0.1", port_, first.data(), first.size());
  const auto a = Receive();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes, first);
  EXPECT_NE(sender.LocalPort(), 0);
  EXPECT_EQ(a->from_port, sender.LocalPort());

  // The same source port shows that one socket serves every send, whatever form the destination is
  // written in.
  sender.SendBuffer("localhost", port_, "second", 6);  // a name is resolved too
  const auto b = Receive();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bytes, "second");
  EXPECT_EQ(b->from_port, a->from_port);
}

TEST_F(UdpSenderTest, SendsFromSeveralThreadsAtOnce) {
  hx::UdpSender sender;
  constexpr int kPerThread = 20;
  auto send = [&](char tag) {
    for (int i = 0; i < kPerThread; ++i) sender.SendBuffer("127.0.0.1", port_, &tag, 1);
  };
  std::thread t1(send, 'a');
  std::thread t2(send, 'b');
  t1.join();
  t2.join();
  std::set<uint16_t> ports;
  int count = 0;
  // Stops after all 40 datagrams or at the first five-second silence, so a lost datagram shows up
  // as a short count instead of a hang.
  while (count < 2 * kPerThread) {
    const auto d = Receive();
    if (!d) break;
    ports.insert(d->from_port);
    ++count;
  }
  EXPECT_EQ(count, 2 * kPerThread);
  // Both threads' datagrams share one source port, so the threads share the sender's single
  // socket.
  EXPECT_EQ(ports, std::set<uint16_t>{sender.LocalPort()});
}

TEST_F(UdpSenderTest, AHostWithNoAddressSendsNothingAndAFailedSendThrowsUdpError) {
  hx::UdpSender sender;
  // A name that does not resolve, or an empty one, makes SendBuffer return false without throwing.
  EXPECT_FALSE(sender.SendBuffer("no-such-host.invalid", port_, "x", 1));
  EXPECT_FALSE(sender.SendBuffer("", port_, "x", 1));
  // An IPv4 UDP payload can hold at most 65507 bytes (65535 minus 20 for the IP header and 8 for
  // the UDP header), so the kernel refuses 70000 and the sender must throw.
  const std::string too_big(70000, 'x');  // larger than any UDP datagram
  EXPECT_THROW(sender.SendBuffer("127.0.0.1", port_, too_big.data(), too_big.size()), hx::UdpError);
}

}  // namespace
