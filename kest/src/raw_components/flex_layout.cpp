/*
 * Lays out items in a row or column and records how far they paint outside it. The items sit in
 * one ordered list with their flex factors, and a change to it or to a setting invalidates the
 * layout so that Qt asks for sizes again. hintOf and heightForWidth answer those questions;
 * boxesFor computes the rects without moving anything, and setGeometry applies them. The overflow
 * measured there is stored, and KestFlex reports it as part of its own, so the size around it can
 * follow.
 */
#include "kest/src/raw_components/flex_layout.h"

#include "kest/src/raw_components/child_overflow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

int mainOf(QSize s, Axis a) { return a == Axis::horizontal ? s.width() : s.height(); }
int crossOf(QSize s, Axis a) { return a == Axis::horizontal ? s.height() : s.width(); }
QSize sizeOf(int main, int cross, Axis a) {
  return a == Axis::horizontal ? QSize(main, cross) : QSize(cross, main);
}
int roundEdge(double v) { return int(std::lround(v)); }

} // namespace

KestFlexLayout::KestFlexLayout(Axis direction, QWidget *parent) : _direction(direction) {
  // Set up before it is the parent's layout: each change after that would
  // ask the parent for a layout pass.
  setContentsMargins(0, 0, 0, 0);
  // Keeps the layout from imposing its minimum size on the parent widget.
  setSizeConstraint(QLayout::SetNoConstraint);
  if (parent)
    parent->setLayout(this);
}

// The layout owns the items but not their widgets, which belong to the parent widget.
KestFlexLayout::~KestFlexLayout() {
  for (Item &i : _items)
    delete i.item;
}

void KestFlexLayout::changed() {
  // Items whose hints follow the axis (gaps) measure again.
  for (Item &i : _items)
    if (QWidget *w = i.item->widget())
      w->updateGeometry();
  invalidate();
}

void KestFlexLayout::setDirection(Axis direction) {
  if (direction == _direction)
    return;
  _direction = direction;
  changed();
}
void KestFlexLayout::setMainAxisAlignment(MainAxisAlignment alignment) {
  _mainAxisAlignment = alignment;
  invalidate();
}
void KestFlexLayout::setMainAxisSize(MainAxisSize size) {
  _mainAxisSize = size;
  invalidate();
}
void KestFlexLayout::setCrossAxisAlignment(CrossAxisAlignment alignment) {
  _crossAxisAlignment = alignment;
  invalidate();
}
void KestFlexLayout::setSpacing(double spacing) {
  _spacing = std::max(0.0, spacing);
  invalidate();
}

void KestFlexLayout::addWidget(QWidget *widget, int flex, FlexFit fit) {
  insertWidget(count(), widget, flex, fit);
}

void KestFlexLayout::insertWidget(int index, QWidget *widget, int flex, FlexFit fit) {
  // Comes before the clamp because Qt takes a widget that is already laid out from its old layout.
  // If that is this one, the count shrinks: moving one of three items to index 3 has to end at 2.
  addChildWidget(widget);
  index = std::clamp(index, 0, count());
  _items.insert(_items.begin() + index, Item{new QWidgetItemV2(widget), std::max(0, flex), fit});
  // Only now can axisAround find the widget, so a hint that depends on the axis has to be measured
  // again.
  widget->updateGeometry();
  invalidate();
}

void KestFlexLayout::setFlex(QWidget *widget, int flex, FlexFit fit) {
  for (Item &i : _items)
    if (i.item->widget() == widget) {
      i.flex = std::max(0, flex);
      i.fit = fit;
      invalidate();
    }
}

std::optional<Axis> KestFlexLayout::axisAround(const QWidget *widget) {
  QWidget *parent = widget ? widget->parentWidget() : nullptr;
  auto *flex = parent ? qobject_cast<KestFlexLayout *>(parent->layout()) : nullptr;
  // A child of the parent that the layout does not manage has no axis.
  if (!flex || flex->indexOf(widget) < 0)
    return std::nullopt;
  return flex->direction();
}

void KestFlexLayout::addItem(QLayoutItem *item) {
  _items.push_back(Item{item});
  invalidate();
}

QLayoutItem *KestFlexLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? _items[std::size_t(index)].item : nullptr;
}

// Ownership of the item passes to the caller; null past the end is how Qt's loops over a layout
// stop.
QLayoutItem *KestFlexLayout::takeAt(int index) {
  if (index < 0 || index >= count())
    return nullptr;
  QLayoutItem *item = _items[std::size_t(index)].item;
  _items.erase(_items.begin() + index);
  invalidate();
  return item;
}

// Main sizes add up and the largest cross size wins; hidden items take neither room nor a gap. In
// a row, 30x20 and 50x10 with spacing 8 give 88x20.
QSize KestFlexLayout::hintOf(bool minimum) const {
  double main = 0;
  int cross = 0;
  int shown = 0;
  for (const Item &i : _items) {
    if (i.item->isEmpty())
      continue;
    const QSize s = minimum ? i.item->minimumSize() : i.item->sizeHint();
    main += mainOf(s, _direction);
    cross = std::max(cross, crossOf(s, _direction));
    ++shown;
  }
  if (shown > 1)
    main += _spacing * (shown - 1);
  return sizeOf(ceilPixels(main), cross, _direction);
}

QSize KestFlexLayout::sizeHint() const { return hintOf(false); }
QSize KestFlexLayout::minimumSize() const { return hintOf(true); }
QSize KestFlexLayout::maximumSize() const { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

Qt::Orientations KestFlexLayout::expandingDirections() const {
  Qt::Orientations out;
  if (_mainAxisSize == MainAxisSize::max)
    out |= _direction == Axis::horizontal ? Qt::Horizontal : Qt::Vertical;
  for (const Item &i : _items)
    if (!i.item->isEmpty())
      out |= i.item->expandingDirections();
  return out;
}

bool KestFlexLayout::hasHeightForWidth() const {
  return std::any_of(_items.begin(), _items.end(), [](const Item &i) {
    return !i.item->isEmpty() && i.item->hasHeightForWidth();
  });
}

int KestFlexLayout::heightForWidth(int width) const {
  // A column adds up the heights its items have at the width each would get, so heights 20 and 30
  // with spacing 8 give 58. Flex factors play no part.
  if (_direction == Axis::vertical) {
    double height = 0;
    int shown = 0;
    for (const Item &i : _items) {
      if (i.item->isEmpty())
        continue;
      const QSize hint = i.item->sizeHint();
      const bool fills = _crossAxisAlignment == CrossAxisAlignment::stretch ||
                         (i.item->expandingDirections() & Qt::Horizontal);
      const int w = fills ? width
                        : std::min(hint.width(), width);
      height += i.item->hasHeightForWidth() ? i.item->heightForWidth(w) : hint.height();
      ++shown;
    }
    return ceilPixels(height + (shown > 1 ? _spacing * (shown - 1) : 0));
  }
  int height = 0;
  // A row is laid out with its height unbounded, which makes boxesFor use each item's own height;
  // the tallest is the answer.
  for (const QRect &r : boxesFor(QSize(width, QWIDGETSIZE_MAX)))
    height = std::max(height, r.height());
  return height;
}

std::vector<QRect> KestFlexLayout::boxesFor(QSize size) const {
  const Axis a = _direction;
  const double mainExtent = mainOf(size, a);
  const int crossExtent = crossOf(size, a);
  const bool crossBounded = crossExtent < QWIDGETSIZE_MAX;
  // Cross size of an item of main size `main` (rows ask height for width).
  const Qt::Orientation crossAxis = a == Axis::horizontal ? Qt::Vertical : Qt::Horizontal;
  // An item that expands across (a rule of unbounded length) fills the
  // cross axis like a stretched one.
  auto fillsCross = [&](const QLayoutItem *item) {
    return _crossAxisAlignment == CrossAxisAlignment::stretch ||
           (item->expandingDirections() & crossAxis);
  };
  auto crossFor = [&](const QLayoutItem *item, int main) -> int {
    if (fillsCross(item) && crossBounded)
      return crossExtent;
    int cross = crossOf(item->sizeHint(), a);
    if (a == Axis::horizontal && item->hasHeightForWidth())
      cross = item->heightForWidth(main);
    // An item is never taller than a bounded row or wider than a bounded column.
    return crossBounded ? std::min(cross, crossExtent) : cross;
  };
  auto mainFor = [&](const QLayoutItem *item) -> double {
    if (a == Axis::vertical && item->hasHeightForWidth()) {
      // The same width rule as in heightForWidth, so the height promised there matches the one
      // used here.
      const int w = fillsCross(item)
                        ? crossExtent
                        : std::min(item->sizeHint().width(), crossExtent);
      return item->heightForWidth(w);
    }
    return mainOf(item->sizeHint(), a);
  };

  std::vector<double> mains(_items.size(), 0);
  int shown = 0;
  int totalFlex = 0;
  double allocated = 0;
  for (std::size_t k = 0; k < _items.size(); ++k) {
    const Item &i = _items[k];
    if (i.item->isEmpty())
      continue;
    ++shown;
    // Flexible items wait for the second pass, as their share depends on what all the others take.
    if (i.flex > 0) {
      totalFlex += i.flex;
      continue;
    }
    mains[k] = mainFor(i.item);
    allocated += mains[k];
  }
  const double spacingTotal = shown > 1 ? _spacing * (shown - 1) : 0;
  // In 300 with a fixed item of 100, spacing 10 and factors 1 and 2, 180 is free and the shares
  // are 60 and 120. When the fixed items overrun the extent this is 0; they are not shrunk and run
  // past the end.
  const double freeForFlex = std::max(0.0, mainExtent - allocated - spacingTotal);
  for (std::size_t k = 0; k < _items.size(); ++k) {
    const Item &i = _items[k];
    if (i.item->isEmpty() || i.flex == 0)
      continue;
    const double share = freeForFlex * i.flex / totalFlex;
    // What a loose item leaves of its share goes to the alignment below, not to the other flexible
    // items.
    mains[k] = i.fit == FlexFit::tight ? share : std::min(share, mainFor(i.item));
    allocated += mains[k];
  }

  // With 60 left and three items, spaceBetween adds 30 to each gap, spaceAround adds 20 and leads
  // with 10, and spaceEvenly adds 15 and leads with 15, all on top of the spacing. The tests on
  // shown avoid dividing by zero.
  const double remaining = std::max(0.0, mainExtent - allocated - spacingTotal);
  double lead = 0;
  double between = _spacing;
  switch (_mainAxisAlignment) {
  case MainAxisAlignment::start:
    break;
  case MainAxisAlignment::end:
    lead = remaining;
    break;
  case MainAxisAlignment::center:
    lead = remaining / 2;
    break;
  case MainAxisAlignment::spaceBetween:
    between += shown > 1 ? remaining / (shown - 1) : 0;
    break;
  case MainAxisAlignment::spaceAround:
    between += shown > 0 ? remaining / shown : 0;
    lead = shown > 0 ? remaining / shown / 2 : 0;
    break;
  case MainAxisAlignment::spaceEvenly:
    between += remaining / (shown + 1);
    lead = remaining / (shown + 1);
    break;
  }

  std::vector<QRect> out(_items.size());
  double pos = lead;
  for (std::size_t k = 0; k < _items.size(); ++k) {
    const Item &i = _items[k];
    if (i.item->isEmpty())
      continue;
    // Both edges are rounded from the exact position, so neighbours without a gap meet: three
    // items of 33.33 in 100 get widths 33, 34 and 33.
    const int begin = roundEdge(pos);
    const int end = roundEdge(pos + mains[k]);
    // Measured at the rounded size, the width the item will really have in a row.
    const int cross = crossFor(i.item, end - begin);
    double crossPos = 0;
    // With an unbounded cross axis there is nothing to align against, so items stay at 0.
    if (crossBounded && !fillsCross(i.item)) {
      if (_crossAxisAlignment == CrossAxisAlignment::end)
        crossPos = crossExtent - cross;
      else if (_crossAxisAlignment == CrossAxisAlignment::center)
        crossPos = (crossExtent - cross) / 2.0;
    }
    const int crossBegin = roundEdge(crossPos);
    const int crossEnd = roundEdge(crossPos + cross);
    out[k] = a == Axis::horizontal
                 ? QRect(QPoint(begin, crossBegin), QSize(end - begin, crossEnd - crossBegin))
                 : QRect(QPoint(crossBegin, begin), QSize(crossEnd - crossBegin, end - begin));
    pos += mains[k] + between;
  }
  return out;
}

void KestFlexLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  // A kit widget's own layout fills its box, not its overflow.
  QRect area = rect;
  auto *owner = qobject_cast<KestWidget *>(parentWidget());
  // A layout nested in another has the same parentWidget but already gets its rect from the outer
  // layout, so only the widget's top layout is trimmed.
  if (owner && owner->layout() == this)
    area = rect.intersected(owner->box());
  const std::vector<QRect> boxes = boxesFor(area.size());
  QMargins excess;
  for (std::size_t k = 0; k < _items.size(); ++k) {
    QLayoutItem *item = _items[k].item;
    if (item->isEmpty())
      continue;
    const QRect box = boxes[k].translated(area.topLeft());
    if (QWidget *w = item->widget()) {
      KestWidget::placeBox(w, box);
      // Read back after placing, since the geometry may be larger than the box by the widget's own
      // overflow. An area starting at 10 and a widget at 6 make a left excess of 4.
      const QRect painted = w->geometry();
      excess = QMargins(std::max(excess.left(), area.left() - painted.left()),
                        std::max(excess.top(), area.top() - painted.top()),
                        std::max(excess.right(), painted.right() - area.right()),
                        std::max(excess.bottom(), painted.bottom() - area.bottom()));
    } else {
      // Nested layouts and spacers just take their box and add nothing to the excess.
      item->setGeometry(box);
    }
  }
  // Only a real change asks the parent for a new pass; asking each time would make layout trigger
  // itself again and again.
  if (excess != _childOverflow) {
    _childOverflow = excess;
    if (QWidget *w = parentWidget())
      w->updateGeometry();
  }
}

// The layout installs itself on this widget, which then owns it, so _layout needs no delete.
KestFlex::KestFlex(Axis direction, QWidget *parent)
    : KestWidget(parent), _layout(new KestFlexLayout(direction, this)) {}

// Reflects the latest setGeometry; before the first one the children's part is zero.
QMarginsF KestFlex::paintOverflow() const {
  return withChildOverflow(KestWidget::paintOverflow(), _layout->childOverflow());
}

} // namespace kest

#include "moc_flex_layout.cpp"
