// A notification's icon on the disk (see notification_bitmaps.h).
#include "ui/notification_bitmaps.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

#include "ui/notification_rules.h"

namespace hx {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string CannotOpen(const std::string& path, const std::string& why) {
  return "Cannot open file \"" + path + "\": " + why;
}

}  // namespace

std::optional<std::string> SaveNotificationBitmap(const std::string& path, const std::string& bytes,
                                                  const TFreeSpaceReader& free_space) {
  const std::optional<TFileSystemSpace> space =
      bytes.size() > kMaxIconBytes || !free_space ? std::nullopt : free_space(FolderOf(path));
  if (auto refusal = IconSaveRefusal(bytes.size(), space)) return refusal;
  return ReplaceFileContents(path, bytes);
}

TLoadedBitmap LoadNotificationBitmap(const std::string& path, int drawn) {
  const QString file = QString::fromStdString(path);
  // Qt's own text for an empty file ("Unable to read image data") would hide that the server sent no bytes.
  if (const QFileInfo info(file); info.isFile() && info.size() == 0) return {QImage(), CannotOpen(path, "the file is empty")};
  QImageReader reader(file, "BMP");
  reader.setDecideFormatFromContent(false);
  // A second guard for a header the size query could not read: 1024 x 1024 at 32 bits is 4 MB.
  reader.setAllocationLimit(8);
  const QSize declared = reader.size();
  if (declared.isValid() && (declared.width() > kMaxBitmapSide || declared.height() > kMaxBitmapSide)) {
    return {QImage(), CannotOpen(path, "picture of " + std::to_string(declared.width()) + "x" +
                                           std::to_string(declared.height()) + " pixels is larger than " +
                                           std::to_string(kMaxBitmapSide) + "x" + std::to_string(kMaxBitmapSide))};
  }
  if (declared.isValid() && (declared.width() > drawn || declared.height() > drawn)) {
    QSize fitted = declared.scaled(drawn, drawn, Qt::KeepAspectRatio);
    reader.setScaledSize(fitted.expandedTo(QSize(1, 1)));
  }
  TLoadedBitmap loaded;
  loaded.picture = reader.read();
  if (loaded.picture.isNull()) loaded.error = CannotOpen(path, reader.errorString().toStdString());
  return loaded;
}

}  // namespace hx
