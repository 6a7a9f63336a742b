#pragma once

#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <QLayout>
#include <QMargins>

#include <vector>

namespace kest {

// How a flexible item fills its share: exactly (tight) or at most (loose).
enum class FlexFit { tight, loose };

// The kit's row and column. Items keep their preferred main-axis size;
// flexible items share what is left by their factors. The rect the layout
// is given is its size (as a forced size is in the toolkit's flex), so the
// main-axis size only says whether the layout asks to grow along its axis.
// An item that expands across the axis (a rule, a row of maximum size in a
// column) fills the cross axis as if stretched.
// Positions are laid out in double and each item's edges are rounded, so
// gaps do not drift. Kit widgets are placed by their boxes, grown by their
// paint overflow.
class KestFlexLayout : public QLayout {
  Q_OBJECT
public:
  explicit KestFlexLayout(Axis direction, QWidget *parent = nullptr);
  ~KestFlexLayout() override;

  Axis direction() const { return _direction; }
  void setDirection(Axis direction);
  MainAxisAlignment mainAxisAlignment() const { return _mainAxisAlignment; }
  void setMainAxisAlignment(MainAxisAlignment alignment);
  MainAxisSize mainAxisSize() const { return _mainAxisSize; }
  void setMainAxisSize(MainAxisSize size);
  CrossAxisAlignment crossAxisAlignment() const { return _crossAxisAlignment; }
  void setCrossAxisAlignment(CrossAxisAlignment alignment);
  double spacingF() const { return _spacing; }
  void setSpacing(double spacing);
  void setSpacing(int spacing) override { setSpacing(double(spacing)); }
  int spacing() const override { return int(_spacing); }

  // A flex factor of 0 keeps the item's preferred size.
  void addWidget(QWidget *widget, int flex = 0, FlexFit fit = FlexFit::tight);
  void insertWidget(int index, QWidget *widget, int flex = 0, FlexFit fit = FlexFit::tight);
  void setFlex(QWidget *widget, int flex, FlexFit fit = FlexFit::tight);

  // The axis of the kit flex layout that holds `widget`, if any.
  static std::optional<Axis> axisAround(const QWidget *widget);

  // How far the placed items paint beyond the layout's rect.
  QMargins childOverflow() const { return _childOverflow; }

  // QLayout
  void addItem(QLayoutItem *item) override;
  int count() const override { return int(_items.size()); }
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  QSize maximumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect &rect) override;

  // The item boxes for a layout of `size` at the origin, in item order
  // (hidden items get an empty rect).
  std::vector<QRect> boxesFor(QSize size) const;

private:
  struct Item {
    QLayoutItem *item;
    int flex = 0;
    FlexFit fit = FlexFit::tight;
  };
  void changed();
  QSize hintOf(bool minimum) const;

  std::vector<Item> _items;
  Axis _direction;
  MainAxisAlignment _mainAxisAlignment = MainAxisAlignment::start;
  MainAxisSize _mainAxisSize = MainAxisSize::max;
  CrossAxisAlignment _crossAxisAlignment = CrossAxisAlignment::center;
  double _spacing = 0;
  QMargins _childOverflow;
};

// A kit widget laid out by a KestFlexLayout; its paint overflow covers what
// its items paint beyond it.
class KestFlex : public KestWidget {
  Q_OBJECT
public:
  explicit KestFlex(Axis direction, QWidget *parent = nullptr);
  KestFlexLayout *flexLayout() const { return _layout; }
  QMarginsF paintOverflow() const override;

private:
  KestFlexLayout *_layout;
};

} // namespace kest
