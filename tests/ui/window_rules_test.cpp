// The main window's rules that need no window: first tab, saved position, outer size.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "ui/window_rules.h"

namespace hx {
void PrintTo(const TWindowSize& size, std::ostream* os) { *os << size.width << " x " << size.height; }
}  // namespace hx

namespace {

using hx::TInitialTab;
using hx::TWindowSize;

TEST(InitialTab, FollowsAddressThenSavedZones) {
  struct Case {
    const char* address;
    const char* zones;
    TInitialTab tab;
  };
  const Case cases[] = {
      {"", "", TInitialTab::Configuration},
      {"", "Lobby,Yard", TInitialTab::Configuration},  // no address wins over saved zones
      {"10.0.0.1", "Lobby", TInitialTab::Audio},
      {"10.0.0.1", ",", TInitialTab::Audio},
      {"10.0.0.1", "", TInitialTab::SelectedZones},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::InitialTab(c.address, c.zones), c.tab) << c.address << " / " << c.zones;
  }
}

TEST(PlacedCoordinate, SavedFrameCornerComesBackOntoTheScreen) {
  struct Case {
    int saved, start, extent, expected;
  };
  const Case cases[] = {
      {5000, 0, 1920, 206},  // beyond the screen: the designed value stays
      {1920, 0, 1920, 206},  // at the edge counts as beyond
      {1919, 0, 1920, 1919},
      {150, 0, 768, 150},
      {0, 0, 1080, 0},
      {-1, 0, 1024, 0},  // the title bar's corner just above or left of the screen
      {-20, 0, 1080, 0},  // a title bar's height above the screen: all of it out of reach
      {-300, 0, 768, 0},
      {-100000, 0, 768, 0},
      {INT_MIN, 0, 1024, 0},
      {INT_MAX, 0, 1024, 206},
      // A screen that does not begin at 0: its own edges count, and the designed value counts from its start.
      {5000, 1280, 1280, 1486},
      {2560, 1280, 1280, 1486},
      {2559, 1280, 1280, 2559},
      {1280, 1280, 1280, 1280},
      {1279, 1280, 1280, 1280},
      {-50, 1280, 1280, 1280},
      {0, 200, 800, 200},
      {999, 200, 800, 999},
      {1000, 200, 800, 406},
      {-1500, -1280, 1280, -1280},
      {-1280, -1280, 1280, -1280},
      {0, -1280, 1280, -1074},
      {INT_MIN, 1280, 1280, 1280},
      {INT_MAX, 1280, 1280, 1486},
      {INT_MIN, INT_MIN, 1024, INT_MIN},
      {INT_MAX, INT_MAX - 100, 50, INT_MAX},  // the designed value past the coordinate range stops at its end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::PlacedCoordinate(c.saved, c.start, c.extent, 206), c.expected)
        << c.saved << " on " << c.extent << " from " << c.start;
  }
}

TEST(PlacedFrameCorner, ACornerSomeScreenShowsComesBackAsSaved) {
  using hx::TFramePoint;
  using hx::TScreenArea;
  // The primary screen first; one screen to its right, one to its left, one above the right one.
  const std::vector<TScreenArea> screens = {
      {0, 0, 1280, 800}, {1280, 0, 1280, 800}, {-1280, 0, 1280, 800}, {1280, -1024, 1280, 1024}};
  const TFramePoint designed{206, 256};
  struct Case {
    TFramePoint saved, expected;
  };
  const Case cases[] = {
      {{1500, 150}, {1500, 150}},    // on the right screen
      {{-1000, 150}, {-1000, 150}},  // on the left screen
      {{1500, -300}, {1500, -300}},  // on the screen above the right one
      {{1280, 0}, {1280, 0}},        // the right screen's first pixel
      {{-1280, 799}, {-1280, 799}},  // the left screen's last row
      {{333, 2}, {333, 2}},          // on the primary screen
      // No screen shows these corners: each coordinate against the primary screen, as with one screen.
      {{2560, 150}, {206, 150}},
      {{-1281, 150}, {0, 150}},
      {{-40, -300}, {0, 0}},
      {{1500, 900}, {206, 256}},
      {{600, 5000}, {600, 256}},
      {{INT_MIN, INT_MIN}, {0, 0}},
      {{INT_MAX, INT_MAX}, {206, 256}},
  };
  for (const Case& c : cases) {
    const TFramePoint placed = hx::PlacedFrameCorner(c.saved, screens, designed);
    EXPECT_TRUE(placed == c.expected) << c.saved.x << "," << c.saved.y << " -> " << placed.x << "," << placed.y;
  }
  // One screen: the rule of a single screen. None at all: nothing limits the window but its title bar.
  EXPECT_TRUE(hx::PlacedFrameCorner({1500, 150}, {screens.front()}, designed) == (TFramePoint{206, 150}));
  EXPECT_TRUE(hx::PlacedFrameCorner({-1000, 150}, {screens.front()}, designed) == (TFramePoint{0, 150}));
  EXPECT_TRUE(hx::PlacedFrameCorner({5000, -20}, {}, designed) == (TFramePoint{5000, 0}));
}

TEST(PlacedFrameCorner, ACornerNoScreenShowsComesBackOnThePrimaryScreenWhereItLies) {
  using hx::TFramePoint;
  using hx::TScreenArea;
  // The primary screen right of the second one, which lies lower: neither begins at 0,0.
  const std::vector<TScreenArea> screens = {{1280, 0, 1280, 800}, {0, 200, 1280, 800}};
  const TFramePoint designed{206, 256};
  struct Case {
    TFramePoint saved, expected;
  };
  const Case cases[] = {
      {{5000, 50}, {1486, 50}},     // right of every screen: the designed left on the primary screen
      {{-50, 50}, {1280, 50}},      // left of every screen: the primary screen's left edge
      {{100, 50}, {1280, 50}},      // above the second screen, left of the primary one
      {{2000, -40}, {2000, 0}},     // above the primary screen
      {{2000, 900}, {2000, 256}},   // below the primary screen, right of the second one
      {{5000, 5000}, {1486, 256}},  // beyond both: the designed corner on the primary screen
      {{INT_MIN, INT_MIN}, {1280, 0}},
      {{INT_MAX, INT_MAX}, {1486, 256}},
      // Shown by a screen: as saved.
      {{100, 300}, {100, 300}},
      {{1280, 0}, {1280, 0}},
      {{0, 999}, {0, 999}},
  };
  for (const Case& c : cases) {
    const TFramePoint placed = hx::PlacedFrameCorner(c.saved, screens, designed);
    EXPECT_TRUE(placed == c.expected) << c.saved.x << "," << c.saved.y << " -> " << placed.x << "," << placed.y;
    // Whatever was saved, some screen shows the corner it comes back at.
    EXPECT_TRUE(screens[0].Shows(placed.x, placed.y) || screens[1].Shows(placed.x, placed.y))
        << placed.x << "," << placed.y;
  }
}

TEST(MainWindowSize, BarHiddenIsFixed) {
  EXPECT_EQ(hx::MainWindowSize(false, 0, 1080), (TWindowSize{377, 375}));
  EXPECT_EQ(hx::MainWindowSize(false, 20, 600), (TWindowSize{377, 375}));
}

TEST(MainWindowSize, BarShownGrowsWithNotificationsUpToTheScreen) {
  struct Case {
    std::size_t notifications;
    int screen_height;
    TWindowSize size;
  };
  const Case cases[] = {
      {0, 1080, {482, 375}},   // 200 is raised to 375
      {3, 1080, {482, 375}},   // 365 is raised to 375
      {4, 470, {482, 420}},    // 420 is exactly the screen less 50
      {4, 1080, {482, 420}},
      {20, 768, {482, 718}},   // 1300 is cut to the screen less 50
      {6, 580, {482, 530}},    // 530 == 580 - 50: the screen limit
      {0, 380, {482, 375}},    // below the screen limit the 375 floor applies
      {2, 300, {482, 345}},    // a tiny screen: never below the minimum height
      {1000000, 1080, {482, 1030}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::MainWindowSize(true, c.notifications, c.screen_height), c.size)
        << c.notifications << " on " << c.screen_height;
  }
}

}  // namespace
