/*
 * Shows one child out of several by comparing their natural widths with the width at hand. The
 * choice is made by pick, which changes nothing, so the height query can ask about other widths;
 * relayout applies it to the real box, hiding the old child and placing the new one. A resize, a
 * show and a child's layout request each run relayout again.
 */
#include "app/widgets/first_that_fits.h"

#include <QEvent>

#include <algorithm>

namespace tarnwick {
using kest::KestWidget;

namespace {

int hintHeight(const QWidget *child, int width) {
  return child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
}

} // namespace

FirstThatFits::FirstThatFits(std::vector<QWidget *> children, QWidget *parent)
    : KestWidget(parent) {
  setChildren(std::move(children));
}

void FirstThatFits::setChildren(std::vector<QWidget *> children) {
  // A widget in both lists is kept; only those left out are deleted, once control is back in the
  // event loop.
  for (QWidget *old : _children)
    if (std::find(children.begin(), children.end(), old) == children.end()) {
      old->hide();
      old->deleteLater();
    }
  _children = std::move(children);
  // The old choice may be waiting for deletion, so it is forgotten before relayout can touch it.
  _chosen = nullptr;
  for (QWidget *child : _children) {
    child->setParent(this);
    // Qt drops a hidden widget's geometry updates unless it keeps its size
    // when hidden; an unchosen child must still tell when its hint changes.
    QSizePolicy policy = child->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    child->setSizePolicy(policy);
    child->hide();
  }
  relayout();
  updateGeometry();
}

QWidget *FirstThatFits::pick(int width) const {
  if (_children.empty())
    return nullptr;
  // The last child is not measured, being the fallback. With widths 300, 200 and 80, a width of
  // 250 picks the second and 50 the last.
  for (std::size_t i = 0; i + 1 < _children.size(); ++i)
    if (_children[i]->sizeHint().width() <= width)
      return _children[i];
  return _children.back();
}

QSize FirstThatFits::sizeHint() const {
  return _children.empty() ? QSize(0, 0) : _children.front()->sizeHint();
}

QSize FirstThatFits::minimumSizeHint() const {
  if (_children.empty())
    return QSize(0, 0);
  const QWidget *last = _children.back();
  // The last child is what remains when nothing else fits, so its size is the floor.
  return QSize(last->sizeHint().width(), hintHeight(last, last->sizeHint().width()));
}

bool FirstThatFits::hasHeightForWidth() const {
  return std::any_of(_children.begin(), _children.end(),
                     [](const QWidget *c) { return c->hasHeightForWidth(); });
}

int FirstThatFits::heightForWidth(int width) const {
  const QWidget *child = pick(width);
  // The same width limit as in relayout, so the height reported belongs to the width the child
  // will get.
  return child ? hintHeight(child, std::min(width, child->sizeHint().width())) : 0;
}

QMarginsF FirstThatFits::paintOverflow() const {
  return _chosen ? KestWidget::overflowPixels(_chosen).toMarginsF() : KestWidget::paintOverflow();
}

bool FirstThatFits::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::LayoutRequest:
    // A child's hint changed: pick again and tell the parent.
    relayout();
    updateGeometry();
    break;
  case QEvent::Show:
    relayout();
    break;
  default:
    break;
  }
  return KestWidget::event(event);
}

void FirstThatFits::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  relayout();
}

void FirstThatFits::relayout() {
  const QRect area = box();
  QWidget *next = pick(area.width());
  if (next != _chosen) {
    if (_chosen)
      _chosen->hide();
    _chosen = next;
  }
  if (!_chosen)
    return;
  // A child is not stretched past its hint: one 80 wide in a box of 250 stays 80 wide at the left
  // edge.
  const QSize hint = _chosen->sizeHint();
  const int width = std::min(hint.width(), area.width());
  const int height = std::min(hintHeight(_chosen, width), area.height());
  // Centred across, as a row centres its cells: the forms may differ in
  // height and the box is the tallest one's.
  const QPoint at(area.left(), area.top() + (area.height() - std::max(height, 0)) / 2);
  KestWidget::placeBox(_chosen, QRect(at, QSize(std::max(width, 0), std::max(height, 0))));
  _chosen->show();
}

} // namespace tarnwick

#include "moc_first_that_fits.cpp"
