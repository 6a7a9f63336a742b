/*
 * Sizes, places and paints a badge around one child. A refresh resolves the props against the
 * theme into a look, which sizing, placing and painting then read, and passes the look's text
 * style to the provider attached to the badge. A new child, a resize and a refresh all end in
 * placeChild, while a hover change only asks for a repaint.
 */
#include "kest/src/components/badge.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/text.h"

#include <QPainter>

namespace kest {

KestBadge::KestBadge(Props props, QWidget *child, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  // Attaching a provider refreshes the host, so it is made before anything
  // the refresh reads.
  _textStyle = KestDefaultTextStyle::merge(this, TextStyle{});
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setChild(child);
  KestBadge::refresh();
}

void KestBadge::setChild(QWidget *child) {
  // Setting the current child again must stop here, or the delete below would destroy the widget
  // being set.
  if (child == _child)
    return;
  delete _child;
  _child = child;
  if (_child) {
    _child->setParent(this);
    _child->show();
  }
  placeChild();
  updateGeometry();
}

void KestBadge::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _look = resolveBadge(props(), *theme->badgeTheme(props().variant));
    // Null during the refresh that attaching the provider sets off, so the constructor's own later
    // call is the one that delivers the style.
    if (_textStyle)
      _textStyle->setValue(_look.textStyle);
    applyMouseCursor(this, _look.cursor);
  }
  placeChild();
  KestWidget::refresh();
}

QSize KestBadge::sizeHint() const {
  const QSize content = _child ? _child->sizeHint().expandedTo(QSize(0, 0)) : QSize();
  return QSize(ceilPixels(content.width() + _look.padding.horizontal()),
               ceilPixels(content.height() + _look.padding.vertical()));
}

// Centres the child at its hinted size, cut to the padded box. With 10 px side padding, a 100 px
// wide badge leaves 80, so a 40 px child starts at 50 - 20 = 30.
void KestBadge::placeChild() {
  if (!_child)
    return;
  const EdgeInsets p = _look.padding.resolve(layoutDirection() == Qt::RightToLeft
                                                 ? TextDirection::rtl
                                                 : TextDirection::ltr);
  const QRectF inner = QRectF(rect()).adjusted(p.left, p.top, -p.right, -p.bottom);
  // An invalid hint (-1, -1) counts as zero.
  const QSize hint = _child->sizeHint().expandedTo(QSize(0, 0));
  const QSizeF size(std::min<double>(hint.width(), inner.width()),
                    std::min<double>(hint.height(), inner.height()));
  const QPointF origin(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2);
  _child->setGeometry(QRectF(origin, size).toAlignedRect());
}

void KestBadge::resizeEvent(QResizeEvent *) { placeChild(); }

void KestBadge::paintEvent(QPaintEvent *) {
  ShapeDecoration decoration;
  decoration.color = _look.fillFor(_hovered);
  decoration.shape = _look.shape;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  decoration.paint(painter, QRectF(rect()), TextDirection::ltr);
}

void KestBadge::enterEvent(QEnterEvent *) { setHovered(true); }
void KestBadge::leaveEvent(QEvent *) { setHovered(false); }

void KestBadge::setHovered(bool hovered) {
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  update();
}

} // namespace kest

#include "moc_badge.cpp"
