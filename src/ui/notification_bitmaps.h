// A notification's icon on the disk: saved within bounds of size and free space, and read back for the
// bar without ever decoding a picture larger than the bar could use.
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_space.h"

namespace hx {

using TFreeSpaceReader = std::function<std::optional<TFileSystemSpace>(const std::string& folder)>;

// Replaces the file `path` whole with `bytes`, unless the icon is too large or would leave the folder's
// file system too full (IconSaveRefusal). Returns why nothing was saved, or nothing on success.
std::optional<std::string> SaveNotificationBitmap(const std::string& path, const std::string& bytes,
                                                  const TFreeSpaceReader& free_space = FileSystemSpace);

struct TLoadedBitmap {
  QImage picture;     // null when nothing could be shown
  std::string error;  // why, when the picture is null
};

// Reads the Windows bitmap file `path`. Its declared size is read first: a picture wider or higher
// than kMaxBitmapSide is refused undecoded; a larger one than `drawn` x `drawn` is scaled down to fit
// while it is read, so only the picture that is drawn is kept.
TLoadedBitmap LoadNotificationBitmap(const std::string& path, int drawn);

}  // namespace hx
