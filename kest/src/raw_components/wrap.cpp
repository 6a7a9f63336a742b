/*
 * Lays items out in runs that break when the next item no longer fits, and wraps that layout in a
 * kit widget. One function, boxesFor, computes all the boxes; the size hints, the height for a
 * width and setGeometry all go through it, so measuring and placing follow the same rules. After
 * placing, setGeometry records how far the children's geometry reaches past the layout's area, and
 * the widget adds that to its own paint overflow.
 */
#include "kest/src/raw_components/wrap.h"

#include "kest/src/raw_components/child_overflow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kest {

KestWrapLayout::KestWrapLayout(Axis direction, QWidget *parent)
    : QLayout(parent), _direction(direction) {
  setContentsMargins(0, 0, 0, 0);
  // Keeps the layout from imposing its minimum or maximum size on the parent widget.
  setSizeConstraint(QLayout::SetNoConstraint);
}

KestWrapLayout::~KestWrapLayout() {
  // The layout owns the items still in its list; one handed out by takeAt belongs to the caller.
  for (QLayoutItem *item : _items)
    delete item;
}

void KestWrapLayout::setDirection(Axis direction) {
  if (direction == _direction)
    return;
  _direction = direction;
  invalidate();
}

void KestWrapLayout::setSpacing(double spacing) {
  _spacing = std::max(0.0, spacing);
  invalidate();
}

void KestWrapLayout::setRunSpacing(double runSpacing) {
  _runSpacing = std::max(0.0, runSpacing);
  invalidate();
}

void KestWrapLayout::addWidget(QWidget *widget) {
  // Reparents the widget to the layout's parent first, since a layout item alone does not make it
  // a child.
  addChildWidget(widget);
  addItem(new QWidgetItemV2(widget));
}

void KestWrapLayout::addItem(QLayoutItem *item) {
  _items.push_back(item);
  invalidate();
}

QLayoutItem *KestWrapLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? _items[std::size_t(index)] : nullptr;
}

QLayoutItem *KestWrapLayout::takeAt(int index) {
  // Callers empty a layout by taking items until null comes back, so an index out of range must
  // not fail.
  if (index < 0 || index >= count())
    return nullptr;
  QLayoutItem *item = _items[std::size_t(index)];
  _items.erase(_items.begin() + index);
  invalidate();
  return item;
}

// Walks the items once, keeping a cursor along the axis and the start of the current run across
// it. For a width of 100, spacing 10, run spacing 5 and items 40, 40 and 30 wide, all 20 high, the
// first two land at x 0 and 50; the third would end at 90 + 10 + 30 = 130, so it goes to x 0, y
// 25.
std::vector<QRect> KestWrapLayout::boxesFor(QSize size) const {
  const bool horizontal = _direction == Axis::horizontal;
  const double limit = horizontal ? size.width() : size.height();
  std::vector<QRect> out(_items.size());
  double main = 0;     // where the next item of the run starts
  double runStart = 0; // where the run starts across the axis
  double runCross = 0; // the run's extent across the axis
  bool runEmpty = true;
  for (std::size_t k = 0; k < _items.size(); ++k) {
    QLayoutItem *item = _items[k];
    // Skipped items keep their null rect and add no spacing, while the output stays index-aligned
    // with the items.
    if (item->isEmpty())
      continue;
    const QSize hint = item->sizeHint();
    // Only a horizontal wrap caps the width, before asking for the height, so text that must break
    // gets its taller box.
    const int w = horizontal ? std::min(hint.width(), std::max(0, size.width())) : hint.width();
    const int h = horizontal && item->hasHeightForWidth() ? item->heightForWidth(w)
                                                          : hint.height();
    const double itemMain = horizontal ? w : h;
    const double itemCross = horizontal ? h : w;
    // The first item of a run is placed even if it is too long, so no empty run arises. The small
    // tolerance keeps floating-point sums that fit exactly from wrapping.
    if (!runEmpty && main + _spacing + itemMain > limit + 1e-9) {
      runStart += runCross + _runSpacing;
      main = 0;
      runCross = 0;
      runEmpty = true;
    }
    if (!runEmpty)
      main += _spacing;
    // Rounded only here; the cursor stays fractional, so rounding errors do not add up along a
    // run.
    const int a = int(std::lround(main));
    const int b = int(std::lround(runStart));
    out[k] = horizontal ? QRect(a, b, w, h) : QRect(b, a, w, h);
    main += itemMain;
    runCross = std::max(runCross, itemCross);
    runEmpty = false;
  }
  return out;
}

QSize KestWrapLayout::extentOf(const std::vector<QRect> &boxes) const {
  QRect all;
  // Each rect is stretched back to the origin, so the extent counts from 0,0 rather than from the
  // first box.
  for (const QRect &r : boxes)
    if (!r.isNull())
      all |= QRect(QPoint(0, 0), r.bottomRight());
  return all.isNull() ? QSize(0, 0) : all.size();
}

// One run: every item side by side.
QSize KestWrapLayout::sizeHint() const {
  return extentOf(boxesFor(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
}

// Every item in a run of its own.
QSize KestWrapLayout::minimumSize() const {
  return _direction == Axis::horizontal ? extentOf(boxesFor(QSize(0, QWIDGETSIZE_MAX)))
                                        : extentOf(boxesFor(QSize(QWIDGETSIZE_MAX, 0)));
}

int KestWrapLayout::heightForWidth(int width) const {
  return extentOf(boxesFor(QSize(width, QWIDGETSIZE_MAX))).height();
}

void KestWrapLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  QRect area = rect;
  auto *owner = qobject_cast<KestWidget *>(parentWidget());
  // When this is the widget's own layout, items go inside its box, not the larger geometry that
  // includes paint overflow.
  if (owner && owner->layout() == this)
    area = rect.intersected(owner->box());
  const std::vector<QRect> boxes = boxesFor(area.size());
  QRect painted = area;
  for (std::size_t k = 0; k < _items.size(); ++k) {
    if (_items[k]->isEmpty())
      continue;
    const QRect box = boxes[k].translated(area.topLeft());
    if (QWidget *w = _items[k]->widget()) {
      KestWidget::placeBox(w, box);
      // A placed widget's geometry can be larger than its box, so the real geometry is what counts
      // here.
      painted |= w->geometry();
    } else {
      _items[k]->setGeometry(box);
    }
  }
  const QMargins excess(area.left() - painted.left(), area.top() - painted.top(),
                        painted.right() - area.right(), painted.bottom() - area.bottom());
  // updateGeometry makes the parent lay out again and leads back here; without this check the two
  // would keep triggering each other.
  if (excess != _childOverflow) {
    _childOverflow = excess;
    if (QWidget *w = parentWidget())
      w->updateGeometry();
  }
}

// Passing the widget as the layout's parent installs the layout and hands over its ownership.
KestWrap::KestWrap(Axis direction, QWidget *parent)
    : KestWidget(parent), _layout(new KestWrapLayout(direction, this)) {}

QMarginsF KestWrap::paintOverflow() const {
  return withChildOverflow(KestWidget::paintOverflow(), _layout->childOverflow());
}

} // namespace kest

#include "moc_wrap.cpp"
