// The real program under a window manager that frames its windows (openbox on Xvfb): the main
// window's frame comes back where it was saved, start after start, and a title bar off the screen comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/support/openbox_desktop.h"
#include "app/support/station_process.h"
#include "paging_server.h"
#include "server_config.h"

namespace hxtest {
namespace {

constexpr const char* kMainWindow = "Halvorix Paging Station";

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Point& p) { return os << p.x << "," << p.y; }

class WindowPlacementX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbInstalled() || !OnPath("openbox") || !OnPath("xprop")) {
      GTEST_SKIP() << "Xvfb, openbox or xprop is not installed (scripts/install-deps --tests installs them)";
    }
    desktop = std::make_unique<OpenboxDesktop>();
    ServerConfig config;
    config.zones = {{"1", "Lobby"}};
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
    account = std::make_unique<StationAccount>(HX_STATION_EXE, lock_dir.path());
  }

  static bool WaitFor(const std::function<bool()>& done) { return OpenboxDesktop::WaitFor(done); }

  // The frame's top-left and outer size as the X server has them: the client's corner less the frame
  // extents the window manager announces, and the client's size with them; none until the window is framed.
  struct Frame {
    Point corner;
    Point size;
  };
  std::optional<Frame> FrameGeometry() const {
    // The main window's line of the tree (the program's other windows of that name have no class):
    // `0x... "name": ("halvorix-paging" "name")  WxH+relX+relY  +absX+absY`.
    const std::string tree = desktop->Run({"xwininfo", "-display", desktop->Display(), "-root", "-tree"});
    const std::size_t at = tree.find(std::string("\"") + kMainWindow + "\": (\"halvorix-paging\"");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t line_start = tree.rfind('\n', at) + 1;
    const std::string line = tree.substr(line_start, tree.find('\n', at) - line_start);
    std::string id;
    std::istringstream(line) >> id;
    Point client;
    if (!(std::istringstream(line.substr(line.find_last_of(' ') + 1)) >> client.x >> client.y)) return std::nullopt;
    // "WxH+relX+relY" is the field before the absolute position.
    Point size;
    char by = 0;
    const std::size_t abs_at = line.find_last_of(' ');
    const std::size_t size_at = line.find_last_of(' ', line.find_last_not_of(' ', abs_at - 1)) + 1;
    if (!(std::istringstream(line.substr(size_at)) >> size.x >> by >> size.y)) return std::nullopt;
    const std::optional<OpenboxDesktop::Extents> e = desktop->FrameExtents(id);
    if (!e) return std::nullopt;
    return Frame{{client.x - e->left, client.y - e->top}, {size.x + e->left + e->right, size.y + e->top + e->bottom}};
  }
  static bool ReadNumber(const std::string& text, const std::string& label, int& value) {
    const std::size_t at = text.find(label);
    return at != std::string::npos && static_cast<bool>(std::istringstream(text.substr(at + label.size())) >> value);
  }

  void WriteSettings(Point saved) const {
    WriteFileBytes(account->IniPath(), "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" +
                                           std::to_string(server->TcpPort()) + "\r\nhalvorixudpport=" +
                                           std::to_string(server->UdpPort()) + "\r\n[Form]\r\nLeft=" +
                                           std::to_string(saved.x) + "\r\nTop=" + std::to_string(saved.y) + "\r\n");
  }
  std::optional<Point> SavedPosition() const {
    const std::string ini = ReadFileBytes(account->IniPath());
    const std::size_t form = ini.find("[Form]");
    if (form == std::string::npos) return std::nullopt;
    Point saved;
    const std::string section = ini.substr(form);
    if (!ReadNumber(section, "\nLeft=", saved.x) || !ReadNumber(section, "\nTop=", saved.y)) return std::nullopt;
    return saved;
  }

  TempDir lock_dir;
  std::unique_ptr<OpenboxDesktop> desktop;
  std::unique_ptr<PagingServer> server;
  std::unique_ptr<StationAccount> account;
};

TEST_F(WindowPlacementX11Test, SavedFramePositionHoldsOverStarts) {
  struct Case {
    Point saved;
    Point placed;  // where the frame goes, and what every later start finds saved
  };
  const Case cases[] = {
      {{206, 150}, {206, 150}},
      {{333, 2}, {333, 2}},
      {{-40, -300}, {0, 0}},   // title bar above and left of the screen: back onto it
      {{480, -20}, {480, 0}},  // just the title bar's height above
      {{600, 5000}, {600, 256}},  // below the screen: the designed top
  };
  constexpr int kStarts = 3;
  for (const Case& c : cases) {
    WriteSettings(c.saved);
    for (int start = 1; start <= kStarts; ++start) {
      SCOPED_TRACE(testing::Message() << "saved " << c.saved << ", start " << start);
      auto station = account->Start({}, desktop->Display());
      std::optional<Frame> frame;
      // Framing and placing happen after the window shows; wait for the frame at its place, at the
      // outer size of a window without the notification bar.
      const Point outer{377, 375};
      const bool placed = WaitFor([&] {
        frame = FrameGeometry();
        return frame && frame->corner == c.placed && frame->size == outer;
      });
      EXPECT_TRUE(placed) << "frame at " << (frame ? frame->corner : Point{-99999, -99999}) << " size "
                          << (frame ? frame->size : Point{}) << "\n" << station->Output();
      EXPECT_EQ(StopStation(*station), 0) << station->Output();
      EXPECT_EQ(SavedPosition(), c.placed);
    }
  }
}

}  // namespace
}  // namespace hxtest
