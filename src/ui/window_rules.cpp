// Rules of the main window that need no window (see window_rules.h).
#include "ui/window_rules.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace hx {

std::string HelpFilePath(const std::string& program_folder, bool installed, const std::string& file_name) {
  if (!installed) return program_folder + file_name;
  std::string prefix = program_folder;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix.erase(prefix.rfind('/') + 1);  // bin/ off; an installed folder always has a parent
  return prefix + "share/halvorix-paging/" + file_name;
}

TInitialTab InitialTab(const std::string& server_address, const std::string& selected_zones) {
  if (server_address.empty()) return TInitialTab::Configuration;
  return selected_zones.empty() ? TInitialTab::SelectedZones : TInitialTab::Audio;
}

int PlacedCoordinate(int saved, int screen_start, int screen_extent, int designed) {
  // Counted from the screen's own start: the primary one of several screens need not begin at 0 (the
  // designed position, made for a primary screen at 0,0, counts from its corner too). 64-bit, so that
  // no saved value or screen at the end of the coordinate range wraps.
  const int64_t from_start = int64_t{saved} - screen_start;
  // The whole frame's corner on the screen, not just some of the title bar: a partial rule would need
  // the frame's size, which is not known before the window manager has framed the window.
  const int64_t placed = from_start >= screen_extent ? designed : std::max<int64_t>(from_start, 0);
  return static_cast<int>(std::clamp<int64_t>(screen_start + placed, INT_MIN, INT_MAX));
}

bool TScreenArea::Shows(int x, int y) const {
  // 64-bit, so that no screen at the end of the coordinate range wraps.
  return x >= left && y >= top && int64_t{x} < int64_t{left} + width && int64_t{y} < int64_t{top} + height;
}

TFramePoint PlacedFrameCorner(TFramePoint saved, const std::vector<TScreenArea>& screens, TFramePoint designed) {
  for (const TScreenArea& screen : screens) {
    if (screen.Shows(saved.x, saved.y)) return saved;
  }
  const TScreenArea primary = screens.empty() ? TScreenArea{0, 0, INT_MAX, INT_MAX} : screens.front();
  return {PlacedCoordinate(saved.x, primary.left, primary.width, designed.x),
          PlacedCoordinate(saved.y, primary.top, primary.height, designed.y)};
}

int NotificationWindowHeight(std::size_t notification_count, int screen_height) {
  // 64-bit so that no count can wrap the product.
  const int64_t h = 55 * static_cast<int64_t>(std::min<std::size_t>(notification_count, 1u << 24)) + 200;
  const int64_t limit = int64_t{screen_height} - 50;
  if (h >= limit) return static_cast<int>(limit);
  return static_cast<int>(std::max<int64_t>(h, 375));
}

TWindowSize MainWindowSize(bool bar_shown, std::size_t notification_count, int screen_height) {
  TWindowSize size = bar_shown ? TWindowSize{482, NotificationWindowHeight(notification_count, screen_height)}
                               : TWindowSize{377, 375};
  size.width = std::max(size.width, kMinWindowWidth);
  size.height = std::max(size.height, kMinWindowHeight);
  return size;
}

}  // namespace hx
