// The notification bar: one panel captioned "Notifications" holding a column of large items (picture,
// caption, height, selected state), painted in the bar's colours and reachable from the keyboard and
// by accessibility tools. Only the program sets or clears an item's selected state.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QListWidget;

namespace hx {

class TNotificationItemView;

enum class TInspectorBarStyle { esOffice2003Silver, esOffice2003Classic };

// The panel's colours: the selected item's gradient (and while it is pressed), and the highlight of
// the item under the mouse.
struct TInspectorBarColors {
  QColor SelectionColor, SelectionColorTo;
  QColor SelectionDownColor, SelectionDownColorTo;
  QColor HoverIconBorderColor, HoverIconColor, HoverIconColorTo;
  bool HoverFullWidth = false;  // the hover highlight spans the item's width, not just its picture
};

class TNotificationBar : public QWidget {
  Q_OBJECT

 public:
  // Pictures are drawn at their own size up to this; larger ones are scaled down to it.
  static constexpr int kImageSize = 64;

  explicit TNotificationBar(QWidget* parent = nullptr);

  QString PanelCaption() const;
  void SetStyle(TInspectorBarStyle style);
  TInspectorBarStyle Style() const { return style_; }
  void SetColors(const TInspectorBarColors& colors);
  const TInspectorBarColors& Colors() const;

  void ClearItems();
  // A null image leaves the item without a picture. The item keeps its own copy.
  void AddItem(const QString& caption, int height, const QImage& bitmap);
  int ItemCount() const;
  QString ItemCaption(int index) const;
  int ItemHeight(int index) const;
  bool ItemHasPicture(int index) const;
  QSize ItemPictureSize(int index) const;  // the picture as the item keeps it; empty without one
  bool ItemSelected(int index) const;
  void SetItemSelected(int index, bool selected);
  bool AnyItemSelected() const;

  // The column of items: the keyboard focus and the accessible list live there.
  QListWidget* ItemView() const;

 signals:
  // The operator clicked an item, or pressed it from the keyboard or an accessibility tool. The
  // item's selected state is left alone: the receiver decides.
  void ItemClick(int index);

 private:
  QVariant ItemData(int index, int role) const;

  TInspectorBarStyle style_ = TInspectorBarStyle::esOffice2003Classic;
  QLabel* caption_ = nullptr;
  TNotificationItemView* view_ = nullptr;
};

}  // namespace hx
