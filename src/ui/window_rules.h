// Rules of the main window that need no window: the first tab shown, where a saved position is
// applied, and the window's outer size with or without the notification bar.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hx {

// The help file: beside the program for a build or a copy of it (`program_folder` ends in "/"); in the
// program's data folder, share/halvorix-paging/ beside the bin/ folder, for an installed copy.
std::string HelpFilePath(const std::string& program_folder, bool installed, const std::string& file_name);

enum class TInitialTab { Configuration, SelectedZones, Audio };

// "Configuration" without a server address; otherwise "Audio" once zones are chosen, else the zones.
TInitialTab InitialTab(const std::string& server_address, const std::string& selected_zones);

// Where a saved frame coordinate puts the window on a screen that begins at `screen_start`: at or
// beyond the screen's far edge the designed one stays (counted from the screen's start); before the
// screen's start it comes back to the start, so the title bar is never out of reach.
int PlacedCoordinate(int saved, int screen_start, int screen_extent, int designed);

struct TScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool Shows(int x, int y) const;
};

struct TFramePoint {
  int x = 0;
  int y = 0;
  bool operator==(const TFramePoint&) const = default;
};

// Where the saved frame corner puts the window. A corner that some screen shows comes back as it was
// (a screen left of or above the primary one has negative coordinates); one that no screen shows is
// taken coordinate by coordinate against the primary screen where it lies (PlacedCoordinate), so it
// comes back on that screen. `screens` starts with the primary screen; with none at all nothing
// limits the window but its title bar.
TFramePoint PlacedFrameCorner(TFramePoint saved, const std::vector<TScreenArea>& screens, TFramePoint designed);

struct TWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const TWindowSize&) const = default;
};

inline constexpr int kMinWindowWidth = 375;
inline constexpr int kMinWindowHeight = 345;
inline constexpr int kNotificationBarWidth = 105;

// Height while the bar shows `notification_count` items: 55 per item plus 200, at most the screen
// height less 50, at least 375.
int NotificationWindowHeight(std::size_t notification_count, int screen_height);
// The outer size: 482 wide by the height rule with the bar, 377 x 375 without it; never below the
// window's minimum size.
TWindowSize MainWindowSize(bool bar_shown, std::size_t notification_count, int screen_height);

}  // namespace hx
