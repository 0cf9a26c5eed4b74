// The notification list without a window: reading a GETEMERGENCYALERTLIST reply, and the one file
// name a notification's bitmap may have in the program folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_space.h"

namespace hx {

// Bounds far above any real site, against a server that sends without end.
inline constexpr std::size_t kMaxNotifications = 1000;  // entries taken from one list
inline constexpr std::size_t kMaxIconBytes = 1 << 20;   // real icons are a few KB
inline constexpr int kMaxBitmapSide = 1024;             // larger pictures are not decoded at all

struct TNotificationRecord {
  std::string name;     // caption on the bar, bitmap file name, parameter of activate and stop
  bool active = false;  // false whenever the record is read; nothing else uses it
};
using TNotificationList = std::vector<TNotificationRecord>;

// The list after a GETEMERGENCYALERTLIST reply: child 2 announces the count, child i + 3 names
// notification i in attribute 0 (empty when missing). A count that is no integer, a negative one or
// a missing child 2 keeps the previous length. Only children that are really there are read: entries
// announced (or kept) beyond the last child are dropped, so the bar shows exactly the notifications
// the reply names and a huge count allocates nothing. At most kMaxNotifications are taken; how many
// more the reply named goes to `dropped`. A reply that is no document leaves the list.
TNotificationList ReadNotificationListReply(const std::string& reply, TNotificationList list,
                                            std::size_t* dropped = nullptr);

// app_dir + name + ".bmp", or none when the name could make the file land outside app_dir or be no
// name at all: empty, "." or "..", or holding "/" or a NUL. Every other name keeps its exact file name.
std::optional<std::string> NotificationBitmapPath(const std::string& app_dir, const std::string& name);

// The free space a saved icon must leave on a file system of `total` bytes: 5 % of it, at most 256 MiB.
std::uint64_t IconFreeSpaceReserve(std::uint64_t total);
// Why an icon of `size` bytes is not saved where the file system has `space`, or nothing when it may
// be. An unknown space refuses nothing: the write itself then tells what is wrong.
std::optional<std::string> IconSaveRefusal(std::size_t size, const std::optional<TFileSystemSpace>& space);

}  // namespace hx
