// The notification list without a window (see notification_rules.h).
#include "ui/notification_rules.h"

#include <algorithm>

namespace hx {

std::optional<std::string> NotificationBitmapPath(const std::string& app_dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
  return app_dir + name + ".bmp";
}

// Example: a 1 GiB file system keeps 53687091 bytes (a twentieth); from 5 GiB up the 256 MiB cap
// is the smaller and wins.
std::uint64_t IconFreeSpaceReserve(std::uint64_t total) {
  return std::min<std::uint64_t>(total / 20, std::uint64_t{256} << 20);
}

std::optional<std::string> IconSaveRefusal(std::size_t size, const std::optional<TFileSystemSpace>& space) {
  if (size > kMaxIconBytes) {
    return "icon of " + std::to_string(size) + " bytes is larger than " + std::to_string(kMaxIconBytes) + " bytes";
  }
  if (!space) return std::nullopt;
  const std::uint64_t reserve = IconFreeSpaceReserve(space->total);
  // Checking available against reserve first keeps the unsigned subtraction from wrapping: with
  // 100 MiB free and a 256 MiB reserve, the icon is refused before any subtraction.
  if (space->available < reserve || space->available - reserve < size) {
    return "it would leave less than " + std::to_string(reserve) + " bytes free on the disk (" +
           std::to_string(space->available) + " bytes free)";
  }
  return std::nullopt;
}

}  // namespace hx
