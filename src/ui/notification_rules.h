// The notification list without a window: the one file name a notification's bitmap may have in the
// program folder, and the room a saved icon must leave. The list reply is read in the session library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_space.h"

namespace hx {

// Bounds far above any real site, against a server that sends without end (kMaxNotifications, the
// entries taken from one list, stands beside the list's reader).
inline constexpr std::size_t kMaxIconBytes = 1 << 20;   // real icons are a few KB
inline constexpr int kMaxBitmapSide = 1024;             // larger pictures are not decoded at all

// app_dir + name + ".bmp", or none when the name could make the file land outside app_dir or be no
// name at all: empty, "." or "..", or holding "/" or a NUL. Every other name keeps its exact file name.
std::optional<std::string> NotificationBitmapPath(const std::string& app_dir, const std::string& name);

// The free space a saved icon must leave on a file system of `total` bytes: 5 % of it, at most 256 MiB.
std::uint64_t IconFreeSpaceReserve(std::uint64_t total);
// Why an icon of `size` bytes is not saved where the file system has `space`, or nothing when it may
// be. An unknown space refuses nothing: the write itself then tells what is wrong.
std::optional<std::string> IconSaveRefusal(std::size_t size, const std::optional<TFileSystemSpace>& space);

}  // namespace hx
