/*
 * Draws one icon glyph from a look that refresh resolves out of the props and the ambient icon
 * theme; sizeHint and painting read that stored look.
 */
#include "kest/src/utils/icon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kest {

KestIcon::KestIcon(Props props, QWidget *parent) : KestPropsWidget(std::move(props), parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Virtual dispatch in a constructor stops at this class, which the qualified call makes plain.
  KestIcon::refresh();
}

KestIconLook KestIcon::resolve(const Props &props, const IconThemeData &theme) {
  return {props.icon, pick(props.size, theme.size, 24.0), pick(props.color, theme.color, kBlack)};
}

void KestIcon::refresh() {
  // `of` listens by default, so this read also registers the icon for theme changes.
  _look = resolve(props(), KestIconTheme::of(this));
  KestWidget::refresh();
}

QSize KestIcon::sizeHint() const { return QSize(ceilPixels(_look.size), ceilPixels(_look.size)); }

void KestIcon::paintEvent(QPaintEvent *) {
  if (_look.icon.codePoint == 0)
    return;
  QFont font(kKestIconFontFamily);
  // Qt needs a positive pixel size: 0.4 rounds to 0 and is raised to 1.
  font.setPixelSize(std::max(1, int(std::lround(_look.size))));
  const QString glyph = QString::fromUcs4(&_look.icon.codePoint, 1);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(_look.color.value()));
  const QRectF box((width() - _look.size) / 2, (height() - _look.size) / 2, _look.size, _look.size);
  painter.drawText(box, Qt::AlignCenter, glyph);
}

} // namespace kest

#include "moc_icon.cpp"
