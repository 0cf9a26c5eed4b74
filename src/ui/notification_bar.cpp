// The notification bar: a list view of items painted by a delegate of our own, with an accessible
// interface that names each item by its caption, reports its selected state and offers a press action.
#include "ui/notification_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace hx {
namespace {

// kSelectedRole holds the selected flag that only the program sets. kHeightRole holds the row
// height that sizeHint reads.
constexpr int kSelectedRole = Qt::UserRole + 1;
constexpr int kHeightRole = Qt::UserRole + 2;
constexpr int kMargin = 3;

// The gradient runs from the top to the bottom of `rect` itself, so each row or hover rectangle
// shows the full gradient.
QLinearGradient Vertical(const QRect& rect, const QColor& from, const QColor& to) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// Fills relative to the whole widget, so a partial repaint continues the same gradient.
QBrush DeviceGradient(const QColor& from, const QColor& to) {
  // In StretchToDeviceMode the span 0 to 1 covers the full height of the widget being painted.
  QLinearGradient gradient(0, 0, 0, 1);
  gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return QBrush(gradient);
}

}  // namespace

// The column of items. Selection in Qt's sense is off: an item's selected state is our own flag, set
// only by the program, so neither a click nor the keyboard can select on its own.
class TNotificationItemView : public QListWidget {
  Q_OBJECT

 public:
  explicit TNotificationItemView(QWidget* parent);
  // Item interfaces registered with QAccessible are deleted before the view goes.
  ~TNotificationItemView() override { ForgetAccessibleItems(); }

  // Read by the delegate on every paint. SetColors replaces them and repaints.
  TInspectorBarColors colors;
  // Set on a left press and cleared on release. While it equals a selected item's row, that item
  // is painted in the down colours. It is -1 when no button is held or the press hit empty space.
  int pressed_row = -1;  // the item under a held mouse button
  // Stays 0 while no item has a picture. The text then starts right after the margins.
  int picture_slot = 0;  // width of the picture column: the widest picture, at most kImageSize

  // Out-of-range rows are ignored. Pressed is connected to the bar's ItemClick.
  void Press(int row) {
    if (row >= 0 && row < count()) emit Pressed(row);
  }
  // Accessible interfaces of the items, made on demand; dropped whenever the items change.
  QAccessibleInterface* AccessibleItem(int row);
  int AccessibleRow(const QAccessibleInterface* item) const;
  void ForgetAccessibleItems();
  void AnnounceSelected(int row);

 signals:
  void Pressed(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // Indexed by row. 0 means no interface has been registered for that row yet.
  std::vector<QAccessible::Id> accessible_items_;
};

namespace {

class TItemDelegate : public QStyledItemDelegate {
 public:
  explicit TItemDelegate(TNotificationItemView* view) : QStyledItemDelegate(view), view_(view) {}

  // Each item is as wide as the viewport. Its height comes from kHeightRole, which AddItem always
  // sets.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {view_->viewport()->width(), index.data(kHeightRole).toInt()};
  }

  // Painted in layers: selection gradient, hover highlight (unselected items only), picture,
  // caption, then the focus frame.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TInspectorBarColors& c = view_->colors;
    const QRect row = option.rect;
    const bool selected = index.data(kSelectedRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (selected) {
      const bool down = view_->pressed_row == index.row();
      painter->fillRect(row, Vertical(row, down ? c.SelectionDownColor : c.SelectionColor,
                                      down ? c.SelectionDownColorTo : c.SelectionColorTo));
    }
    const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    // The picture column starts kMargin in from the row's left edge, is picture_slot wide and
    // takes the row's full height.
    const QRect slot(row.left() + kMargin, row.top(), view_->picture_slot, row.height());
    if (!selected && (option.state & QStyle::State_MouseOver)) {
      // The rectangle is trimmed one pixel on the right and two at the bottom. A one-pixel outline
      // from drawRect reaches one pixel past the width and height, so the trim keeps the border
      // inside the row.
      const QRect hover = (c.HoverFullWidth ? row : slot.adjusted(-kMargin, 0, kMargin, 0)).adjusted(0, 1, -1, -2);
      painter->fillRect(hover, Vertical(hover, c.HoverIconColor, c.HoverIconColorTo));
      painter->setPen(c.HoverIconBorderColor);
      painter->drawRect(hover);
    }
    if (!picture.isNull()) {
      QSize fitted = picture.size();
      // Only pictures too large in either direction are scaled, keeping their aspect ratio. A
      // 128x64 picture in a 64-wide, 40-high slot becomes 64x32. Smaller pictures keep their size
      // and are centred.
      if (fitted.width() > slot.width() || fitted.height() > slot.height()) fitted.scale(slot.size(), Qt::KeepAspectRatio);
      QRect target(QPoint(0, 0), fitted);
      target.moveCenter(slot.center());
      painter->drawPixmap(target, picture);
    }
    // The text runs from kMargin past the picture column to kMargin before the row's right edge.
    // Row 0..199 with picture_slot 64: slot ends at 66, text covers 70..196.
    const QRect text(slot.right() + 1 + kMargin, row.top(), row.right() - slot.right() - 2 * kMargin, row.height());
    painter->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    // Clipped to one line with an ellipsis. The full caption stays in the item's tooltip.
    const QString caption = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text), 1, Qt::DotLine));
      painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    painter->restore();
  }

 private:
  TNotificationItemView* view_;
};

// One item as accessibility tools see it: a list item named by its caption, selectable (the state
// shows whether the notification is active) and pressable (the same as a click).
class TItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Keeps a row index, not an item pointer. The view discards these interfaces whenever its items
  // change.
  TItemAccessible(TNotificationItemView* view, int row) : view_(view), row_(row) {}

  // Becomes invalid once the view is deleted (the QPointer turns null) or the row is past the end.
  // AccessibleItem never creates one for a negative row.
  bool isValid() const override { return view_ && row_ < view_->count(); }
  // No QObject stands behind an item.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  // Only the name is given, and it is the caption.
  QString text(QAccessible::Text t) const override {
    return isValid() && t == QAccessible::Name ? view_->item(row_)->text() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // In global screen coordinates, mapped from the item's rectangle in the viewport.
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = view_->visualItemRect(view_->item(row_));
    return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  // `selected` mirrors the program's flag. `focused` needs both the view's focus and this row
  // being current. `offscreen` means the row is scrolled out of the viewport.
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.selected = view_->item(row_)->data(kSelectedRole).toBool();
    s.focusable = true;
    s.focused = view_->hasFocus() && view_->currentRow() == row_;
    s.invisible = !view_->isVisible();
    s.offscreen = !view_->viewport()->rect().intersects(view_->visualItemRect(view_->item(row_)));
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  // The lambda checks its own QPointer copy, so a view deleted before the queued call runs is not
  // touched. Press checks the range again.
  void doAction(const QString& name) override {
    // Queued: the handler may open a modal box, which must not run inside the tool's call.
    if (name == pressAction() && view_) QMetaObject::invokeMethod(view_, [v = view_, r = row_] { if (v) v->Press(r); }, Qt::QueuedConnection);
  }
  // Only Space is reported as the binding, though keyPressEvent also accepts Return and Enter.
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
  }

 private:
  QPointer<TNotificationItemView> view_;
  int row_;
};

// The list's interface. Its children are the item interfaces the view caches, so the same row
// always gives the same interface.
class TViewAccessible : public QAccessibleWidget {
 public:
  explicit TViewAccessible(TNotificationItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
  // The cast holds because ViewAccessibleFactory creates this class only for
  // TNotificationItemView.
  TNotificationItemView* View() const { return static_cast<TNotificationItemView*>(widget()); }
  int childCount() const override { return View()->count(); }
  QAccessibleInterface* child(int index) const override { return View()->AccessibleItem(index); }
  int indexOfChild(const QAccessibleInterface* child) const override { return View()->AccessibleRow(child); }
  // Converts screen coordinates to viewport coordinates. A point outside every item has no child.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(local);
    return index.isValid() ? View()->AccessibleItem(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return View()->hasFocus() && View()->currentRow() >= 0 ? View()->AccessibleItem(View()->currentRow()) : nullptr;
  }
};

// Qt queries installed factories by class name. Returning nullptr for any other class leaves those
// objects to Qt's default interfaces.
QAccessibleInterface* ViewAccessibleFactory(const QString& key, QObject* object) {
  if (key != QLatin1String(TNotificationItemView::staticMetaObject.className())) return nullptr;
  auto* view = qobject_cast<TNotificationItemView*>(object);
  return view != nullptr ? new TViewAccessible(view) : nullptr;  // the accessibility cache owns it
}

}  // namespace

TNotificationItemView::TNotificationItemView(QWidget* parent) : QListWidget(parent) {
  // The static initialiser installs the factory once per process, when the first view is built.
  static const bool installed = [] {
    QAccessible::installFactory(ViewAccessibleFactory);
    return true;
  }();
  (void)installed;
  // With Qt's selection off, Qt's selection colours never paint a row. The selected look comes
  // only from kSelectedRole.
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setFrameShape(QFrame::NoFrame);
  // StrongFocus takes focus by Tab and by click. Mouse tracking with WA_Hover gives the delegate
  // State_MouseOver for hover painting.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setItemDelegate(new TItemDelegate(this));
}

// The vector grows lazily to the item count, filled with zeros. Each row is registered at most
// once, until ForgetAccessibleItems clears the cache. Out-of-range rows give nullptr.
QAccessibleInterface* TNotificationItemView::AccessibleItem(int row) {
  if (row < 0 || row >= count()) return nullptr;
  if (accessible_items_.size() < static_cast<std::size_t>(count())) accessible_items_.resize(count(), 0);
  QAccessible::Id& id = accessible_items_[row];
  if (id == 0) id = QAccessible::registerAccessibleInterface(new TItemAccessible(this, row));
  return QAccessible::accessibleInterface(id);
}

// Linear search. Returns -1 for an interface that isn't one of these rows.
int TNotificationItemView::AccessibleRow(const QAccessibleInterface* item) const {
  for (std::size_t row = 0; row < accessible_items_.size(); ++row) {
    if (accessible_items_[row] != 0 && QAccessible::accessibleInterface(accessible_items_[row]) == item) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

// After this, the next AccessibleItem call registers fresh interfaces for the current rows.
void TNotificationItemView::ForgetAccessibleItems() {
  for (QAccessible::Id id : accessible_items_) {
    if (id != 0) QAccessible::deleteAccessibleInterface(id);
  }
  accessible_items_.clear();
}

// Does nothing when no tool is listening, so no interface gets created. The event only marks
// `selected` as changed, and the tool reads the new value from state().
void TNotificationItemView::AnnounceSelected(int row) {
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(AccessibleItem(row), changed);
  QAccessible::updateAccessibility(&event);
}

void TNotificationItemView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // With no current row these keys fall through to QListWidget's default handling.
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && currentRow() >= 0) {
    event->accept();
    Press(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TNotificationItemView::mousePressEvent(QMouseEvent* event) {
  // Only the left button marks a row. The repaint shows the pressed colours at once.
  if (event->button() == Qt::LeftButton) pressed_row = indexAt(event->position().toPoint()).row();
  viewport()->update();
  QListWidget::mousePressEvent(event);
}

void TNotificationItemView::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared first: the click's handler may block or open a box before the next paint.
  pressed_row = -1;
  viewport()->update();
  QListWidget::mouseReleaseEvent(event);
}

// A focus event for the new current item lets a screen reader follow the arrow keys, but only
// while the view has focus.
void TNotificationItemView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListWidget::currentChanged(current, previous);
  if (QAccessible::isActive() && current.isValid() && hasFocus()) {
    QAccessibleEvent event(AccessibleItem(current.row()), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

TNotificationBar::TNotificationBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InspectorBar1"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  caption_ = new QLabel(QStringLiteral("Notifications"), this);
  caption_->setAutoFillBackground(true);
  caption_->setMargin(4);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  view_ = new TNotificationItemView(this);
  // The panel and the list both take the caption's text as their accessible name.
  view_->setAccessibleName(PanelCaption());
  setAccessibleName(PanelCaption());
  column->addWidget(caption_);
  column->addWidget(view_, 1);
  // Mouse clicks and Press from the keyboard or an accessibility tool both end in ItemClick.
  // Neither changes the selected flag.
  connect(view_, &QListWidget::clicked, this, [this](const QModelIndex& index) { emit ItemClick(index.row()); });
  connect(view_, &TNotificationItemView::Pressed, this, &TNotificationBar::ItemClick);
  // Applies the default style's palette at construction.
  SetStyle(style_);
}

QString TNotificationBar::PanelCaption() const { return caption_->text(); }

// Silver fills the header and item background with gradients stretched over each widget. Any other
// style uses flat colours. Item text is always black.
void TNotificationBar::SetStyle(TInspectorBarStyle style) {
  style_ = style;
  QPalette header = caption_->palette();
  QPalette items = view_->palette();
  if (style == TInspectorBarStyle::esOffice2003Silver) {
    header.setBrush(QPalette::Window, DeviceGradient(QColor(242, 242, 247), QColor(178, 178, 198)));
    header.setColor(QPalette::WindowText, QColor(21, 21, 66));
    items.setBrush(QPalette::Base, DeviceGradient(QColor(243, 243, 247), QColor(215, 215, 229)));
  } else {
    header.setBrush(QPalette::Window, QColor(128, 128, 128));
    header.setColor(QPalette::WindowText, Qt::white);
    items.setBrush(QPalette::Base, QColor(212, 208, 200));
  }
  items.setColor(QPalette::Text, Qt::black);
  caption_->setPalette(header);
  view_->setPalette(items);
}

void TNotificationBar::SetColors(const TInspectorBarColors& colors) {
  view_->colors = colors;
  view_->viewport()->update();
}

const TInspectorBarColors& TNotificationBar::Colors() const { return view_->colors; }

// The interfaces are dropped before clear(), because they refer to rows by index. picture_slot is
// reset so the next pictures set it again.
void TNotificationBar::ClearItems() {
  view_->ForgetAccessibleItems();
  view_->clear();
  view_->picture_slot = 0;
}

// With pictures 32 and 100 pixels wide, picture_slot becomes 64: the widest width, capped at
// kImageSize. A null bitmap leaves no picture and doesn't change the slot.
void TNotificationBar::AddItem(const QString& caption, int height, const QImage& bitmap) {
  auto* item = new QListWidgetItem(caption);  // owned by the view once added
  item->setToolTip(caption);
  item->setData(kHeightRole, height);
  item->setData(kSelectedRole, false);
  if (!bitmap.isNull()) {
    item->setData(Qt::DecorationRole, QPixmap::fromImage(bitmap));
    view_->picture_slot = std::max(view_->picture_slot, std::min(bitmap.width(), kImageSize));
  }
  view_->addItem(item);
}

int TNotificationBar::ItemCount() const { return view_->count(); }

// Out-of-range indexes read as an empty item.
QVariant TNotificationBar::ItemData(int index, int role) const {
  const QListWidgetItem* item = view_->item(index);
  return item != nullptr ? item->data(role) : QVariant();
}

QString TNotificationBar::ItemCaption(int index) const { return ItemData(index, Qt::DisplayRole).toString(); }

int TNotificationBar::ItemHeight(int index) const { return ItemData(index, kHeightRole).toInt(); }

// A null pixmap gives an invalid QSize. Any stored picture has a valid size.
bool TNotificationBar::ItemHasPicture(int index) const { return ItemPictureSize(index).isValid(); }

QSize TNotificationBar::ItemPictureSize(int index) const {
  const QPixmap picture = ItemData(index, Qt::DecorationRole).value<QPixmap>();
  return picture.isNull() ? QSize() : picture.size();
}

bool TNotificationBar::ItemSelected(int index) const { return ItemData(index, kSelectedRole).toBool(); }

// Out-of-range indexes and unchanged values do nothing. Only a real change is stored and
// announced.
void TNotificationBar::SetItemSelected(int index, bool selected) {
  QListWidgetItem* item = view_->item(index);
  if (item == nullptr || item->data(kSelectedRole).toBool() == selected) return;
  item->setData(kSelectedRole, selected);
  view_->AnnounceSelected(index);
}

// Linear scan. False when the bar has no items.
bool TNotificationBar::AnyItemSelected() const {
  for (int i = 0; i < view_->count(); ++i) {
    if (ItemSelected(i)) return true;
  }
  return false;
}

QListWidget* TNotificationBar::ItemView() const { return view_; }

}  // namespace hx

#include "notification_bar.moc"
