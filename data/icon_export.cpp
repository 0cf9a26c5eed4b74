// Build-time tool: writes the station's icon, drawn by the program's own code, as PNG files of the
// desktop icon theme layout: <folder>/<n>x<n>/apps/halvorix-paging.png for each size given.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "ui/station_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
    return 2;
  }
  // Never shows a window, so it needs no display (it runs during the build).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QIcon icon = hx::StationIcon();
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    // The icon holds one drawing per size; a size it does not draw would come back smaller.
    if (size <= 0 || pixmap.width() != size || pixmap.height() != size) {
      std::fprintf(stderr, "icon_export: the icon has no %s x %s drawing\n", argv[i], argv[i]);
      return 1;
    }
    const QString sub = QStringLiteral("%1x%1/apps").arg(size);
    const QString file = folder + "/" + sub + "/halvorix-paging.png";
    if (!QDir(folder).mkpath(sub) || !pixmap.save(file, "PNG")) {
      std::fprintf(stderr, "icon_export: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
