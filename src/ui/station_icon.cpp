// The station's icon: a white loudspeaker horn with two sound waves on a blue rounded square.
#include "ui/station_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace hx {
namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);  // drawn on a 64 x 64 grid

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x5f, 0xa8));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  p.setBrush(Qt::white);
  p.drawRect(QRectF(12, 25, 9, 14));  // the driver's back
  QPainterPath horn;
  horn.moveTo(21, 25);
  horn.lineTo(35, 13);
  horn.lineTo(35, 51);
  horn.lineTo(21, 39);
  horn.closeSubpath();
  p.drawPath(horn);

  QPen wave(Qt::white, 4, Qt::SolidLine, Qt::RoundCap);
  p.setPen(wave);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(30, 22, 14, 20), -50 * 16, 100 * 16);
  p.drawArc(QRectF(32, 14, 22, 36), -50 * 16, 100 * 16);
  return pixmap;
}

}  // namespace

QIcon StationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace hx
