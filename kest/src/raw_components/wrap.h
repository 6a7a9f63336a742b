#pragma once

#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <QLayout>

#include <vector>

namespace kest {

// Items in runs along an axis: a run ends where the next item would pass
// the layout's extent, and the next run starts `runSpacing` further across.
// Runs and the items in them start at the start; items keep their
// preferred size (at most the layout's extent). Horizontal wraps answer
// their height for a width; vertical ones wrap at the height they are
// given. Kit widgets are placed by their boxes.
class KestWrapLayout : public QLayout {
  Q_OBJECT
public:
  explicit KestWrapLayout(Axis direction = Axis::horizontal, QWidget *parent = nullptr);
  ~KestWrapLayout() override;

  Axis direction() const { return _direction; }
  void setDirection(Axis direction);
  double spacingF() const { return _spacing; }
  void setSpacing(double spacing);
  void setSpacing(int spacing) override { setSpacing(double(spacing)); }
  int spacing() const override { return int(_spacing); }
  double runSpacing() const { return _runSpacing; }
  void setRunSpacing(double runSpacing);

  void addWidget(QWidget *widget);

  // How far the placed items paint beyond the layout's rect.
  QMargins childOverflow() const { return _childOverflow; }

  // The item boxes for a layout of `size` at the origin, in item order
  // (hidden items get an empty rect); along the axis, `size` bounds the
  // runs.
  std::vector<QRect> boxesFor(QSize size) const;

  // QLayout
  void addItem(QLayoutItem *item) override;
  int count() const override { return int(_items.size()); }
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return _direction == Axis::horizontal; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect &rect) override;

private:
  QSize extentOf(const std::vector<QRect> &boxes) const;

  std::vector<QLayoutItem *> _items;
  Axis _direction;
  double _spacing = 0;
  double _runSpacing = 0;
  QMargins _childOverflow;
};

// A kit widget laid out by a KestWrapLayout; its paint overflow covers what
// its items paint beyond it.
class KestWrap : public KestWidget {
  Q_OBJECT
public:
  explicit KestWrap(Axis direction = Axis::horizontal, QWidget *parent = nullptr);
  KestWrapLayout *wrapLayout() const { return _layout; }
  QMarginsF paintOverflow() const override;

private:
  KestWrapLayout *_layout;
};

} // namespace kest
