/*
 * Builds a clickable menu row from an icon and a label and paints its hover fill. The constructor
 * lays both out in a flex row and routes hover and taps through the gesture detector's handlers.
 * Colours of the icon and label are set in refresh(), while the fill is read from the theme at
 * each paint, so a hover change needs only update().
 */
#include "app/widgets/menu_item_tile.h"

#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/shadow.h"
#include "kest/src/utils/text.h"

#include <QPainter>

namespace tarnwick {
using namespace kest;

MenuItemTile::MenuItemTile(QString label, IconData icon, std::function<void()> onTap,
                           QWidget *parent)
    : KestGestureDetector(parent), _onTap(std::move(onTap)) {
  KestAccessibleControl::install();
  auto *row = new KestFlex(Axis::horizontal, this);
  row->flexLayout()->setSpacing(8);
  _icon = new KestIcon({.icon = icon, .size = 14}, row);
  _label = new KestText({.text = label, .overflow = TextOverflow::ellipsis}, row);
  row->flexLayout()->addWidget(_icon);
  // The stretch of 1 gives the label the width the icon leaves.
  row->flexLayout()->addWidget(_label, 1);
  setChild(row);
  setChildPadding(QMarginsF(12, 7, 12, 7));
  setBehavior(HitTestBehavior::opaque);
  setMouseCursor(MouseCursor::click);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The tap handler looks at _onTap when the tap comes, so setOnTap() takes effect without setting
  // the handlers again, and an empty one does nothing.
  setHandlers({.onHoverChange = [this](bool hovered) { setHovered(hovered); },
               .onTap = [this] {
                 if (_onTap)
                   _onTap();
               }});
  setAccessibleName(label);
  // Must follow the creation of _icon and _label, since refresh() writes to both.
  refresh();
}

void MenuItemTile::setLabel(const QString &label) {
  _label->setText(label);
  setAccessibleName(label);
}

void MenuItemTile::setIcon(IconData icon) { _icon->setIcon(icon); }

void MenuItemTile::setHovered(bool hovered) {
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  update();
}

void MenuItemTile::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestColorScheme &scheme = *theme->colorScheme();
    _icon->setColor(scheme.mutedForeground());
    TextStyle style = theme->textTheme()->small();
    style.color = scheme.foreground();
    _label->setStyle(style);
  }
  KestGestureDetector::refresh();
}

void MenuItemTile::paintEvent(QPaintEvent *) {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  if (!_hovered || !theme)
    return;
  BoxDecoration fill;
  fill.color = theme->colorScheme()->accent();
  fill.borderRadius = theme->radii().sm();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fill.paint(painter, QRectF(box()),
             layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr);
}

} // namespace tarnwick

#include "moc_menu_item_tile.cpp"
