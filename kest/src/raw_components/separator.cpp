/*
 * Paints a single filled line and reports the room it needs. Thickness and colour are resolved in
 * refresh, from the props first, then the theme, then a constant, and cached in fields that the
 * size hint and the painting read. New props therefore take effect only through a refresh, which
 * setProps runs itself.
 */
#include "kest/src/raw_components/separator.h"

#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

namespace kest {

KestSeparator::KestSeparator(Props props, QWidget *parent)
    : KestWidget(parent), _props(std::move(props)) {
  // Qualified because virtual dispatch in a constructor stops at this class; it fills the cached
  // values before anyone asks for a size.
  KestSeparator::refresh();
}

void KestSeparator::setProps(Props props) {
  _props = std::move(props);
  refresh();
}

void KestSeparator::refresh() {
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  const KestSeparatorTheme *t = theme ? theme->separatorTheme().get() : nullptr;
  _thickness = pick(_props.thickness, t ? t->thickness : std::nullopt, 1.0);
  _color = pick(_props.color, t ? t->color : std::nullopt, kTransparent);
  const bool horizontal = _props.variant == KestSeparatorVariant::horizontal;
  // The line stretches along its length and is fixed across it, so a layout cannot thicken it.
  setSizePolicy(horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  KestWidget::refresh();
}

QSize KestSeparator::sizeHint() const {
  const EdgeInsets &m = _props.margin;
  const bool horizontal = _props.variant == KestSeparatorVariant::horizontal;
  // Lengthwise the hint is the margin alone, as the policy supplies the length. Across, fractions
  // round up: margins of 4 and 4 with thickness 1.5 give 9.5, so 10.
  return QSize(ceilPixels(m.horizontal() + (horizontal ? 0 : _thickness)),
               ceilPixels(m.vertical() + (horizontal ? _thickness : 0)));
}

void KestSeparator::paintEvent(QPaintEvent *) {
  const TextDirection direction =
      layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr;
  const EdgeInsets m = _props.margin.resolve(direction);
  const QRectF inner = QRectF(box()).adjusted(m.left, m.top, -m.right, -m.bottom);
  QPainter painter(this);
  // The rule is the box's bottom (horizontal) or left (vertical) side,
  // drawn inside the box.
  const QRectF rule = _props.variant == KestSeparatorVariant::horizontal
                          ? QRectF(inner.left(), inner.bottom() - _thickness, inner.width(), _thickness)
                          : QRectF(inner.left(), inner.top(), _thickness, inner.height());
  painter.fillRect(rule, toQColor(_color));
}

} // namespace kest

#include "moc_separator.cpp"
