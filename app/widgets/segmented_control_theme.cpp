/*
 * Paints the track and the pressable boxes of a segmented control, and fits a row of boxes to a
 * wanted count. SegmentBox gathers its handlers, cursor, decoration, focus ring and paint overflow
 * in refresh(), and paintEvent() draws the stored results. The track and the selected segment take
 * opposite fills from their onMutedSurface flags, so both must be given the same value or the
 * segment's fill would match the track's.
 */
#include "app/widgets/segmented_control_theme.h"

#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

#include <algorithm>

namespace tarnwick {
using namespace kest;

BoxDecoration segmentDecoration(const KestThemeData &theme, bool onMutedSurface, bool selected) {
  BoxDecoration decoration;
  decoration.borderRadius = theme.radii().md;
  if (!selected) {
    decoration.color = kTransparent;
    return decoration;
  }
  const KestColorScheme &scheme = *theme.colorScheme();
  decoration.color = onMutedSurface ? scheme.muted() : scheme.background();
  // Built once and shared by the selected segments: black at alpha 13 of 255, about 5 per cent.
  static const ShadowList shadow = std::make_shared<const std::vector<BoxShadow>>(
      std::vector<BoxShadow>{{.color = Color(0x0D000000), .offset = {0, 1}, .blurRadius = 2}});
  decoration.boxShadow = shadow;
  return decoration;
}

SegmentTrack::SegmentTrack(bool onMutedSurface, QWidget *child, QWidget *parent)
    : KestSingleChildHost(child, parent), _onMutedSurface(onMutedSurface) {
  setChildPadding(QMarginsF(3, 3, 3, 3));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentTrack::setOnMutedSurface(bool onMutedSurface) {
  if (onMutedSurface == _onMutedSurface)
    return;
  _onMutedSurface = onMutedSurface;
  refresh();
}

void SegmentTrack::refresh() {
  KestTheme::forWidget(this); // listens, so a theme change repaints
  KestSingleChildHost::refresh();
}

void SegmentTrack::paintEvent(QPaintEvent *) {
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);
  if (!theme)
    return;
  const KestColorScheme &scheme = *theme->colorScheme();
  BoxDecoration fill;
  fill.color = _onMutedSurface ? scheme.background() : scheme.muted();
  fill.borderRadius = theme->radii().lg();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fill.paint(painter, QRectF(box()), directionOf(this));
}

// The focus callback only repaints: the ring is already resolved in refresh(), and paintEvent()
// asks focused() whether to draw it.
SegmentBox::SegmentBox(QWidget *content, QWidget *parent)
    : KestGestureDetector(parent), _focusable(new KestFocusable(this, false, [this](bool) { update(); })) {
  KestAccessibleControl::install();
  // Presses anywhere in the box count, the padding too.
  setBehavior(HitTestBehavior::opaque);
  // The keys stay bound even without a tap handler, since tap() then does nothing.
  const auto activate = [this] { tap(); };
  new KestKeyBindings(this, {{Qt::Key_Return, Qt::NoModifier, true, activate},
                             {Qt::Key_Enter, Qt::NoModifier, true, activate},
                             {Qt::Key_Space, Qt::NoModifier, true, activate}});
  setChild(content);
  refresh();
}

bool SegmentBox::focused() const { return _focusable->isFocused(); }

// Pointer taps, the three keys and accessiblePress() meet here, so an empty handler is checked in
// one place.
void SegmentBox::tap() {
  if (_onTap)
    _onTap();
}

void SegmentBox::setSelected(bool selected) {
  if (selected == _selected)
    return;
  _selected = selected;
  refresh();
  // accessibleState() depends on _selected, so the change is announced; a change of surface alters
  // only the look and is not.
  announceStates(this);
}

void SegmentBox::setOnMutedSurface(bool onMutedSurface) {
  if (onMutedSurface == _onMutedSurface)
    return;
  _onMutedSurface = onMutedSurface;
  refresh();
}

void SegmentBox::setOnTap(std::function<void()> onTap) {
  const bool was = tappable();
  _onTap = std::move(onTap);
  // Cleared here because refresh() leaves the hover alone once the box is not tappable, and
  // showLook() must not see a stale one.
  if (!tappable())
    _hovered = false;
  // Swapping one handler for another ends here: the installed closures call tap(), which reads the
  // new _onTap.
  if (was == tappable())
    return;
  _focusable->setCanRequestFocus(tappable());
  refresh();
  announceStates(this);
}

void SegmentBox::setHovered(bool hovered) {
  hovered = hovered && tappable();
  if (hovered == _hovered)
    return;
  _hovered = hovered;
  showLook();
}

KestAccessibleState SegmentBox::accessibleState() const {
  KestAccessibleState state{.enabled = tappable()};
  // With another role, such as a plain button, only the enabled state is reported.
  if (_role == QAccessible::RadioButton)
    state.checked = state.selected = _selected;
  return state;
}

void SegmentBox::accessiblePress() { tap(); }

void SegmentBox::refresh() {
  if (tappable()) {
    setHandlers({.onHoverChange = [this](bool hovered) { setHovered(hovered); }, .onTap = [this] { tap(); }});
    setMouseCursor(MouseCursor::click);
    // The pointer may already rest on the box when it becomes tappable, so the hover is read from
    // its present place rather than awaited from an event.
    setHovered(isMouseInside());
  } else {
    setHandlers({});
    setMouseCursor(MouseCursor::defer);
  }
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _decoration = segmentDecoration(*theme, _onMutedSurface, _selected);
    _ring = KestDecorator::resolve(theme->decoration(), nullptr, true, directionOf(this));
    // Each side reserves the larger of shadow and ring, focused or not, so gaining focus needs no
    // new margins. With a shadow extent of 3 and a ring of 2, the side gets 3.
    const double extent = _decoration.boxShadow ? outerShadowExtent(*_decoration.boxShadow) : 0;
    const EdgeInsets &ring = _ring.overflow;
    setPaintOverflow(QMarginsF(std::max(extent, ring.left), std::max(extent, ring.top), std::max(extent, ring.right),
                               std::max(extent, ring.bottom)));
  }
  showLook();
  KestGestureDetector::refresh();
}

void SegmentBox::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  _decoration.paint(painter, QRectF(box()), directionOf(this));
  if (focused() && _ring.ringPainter) {
    // The ring is painted from the origin with only a size, so the painter moves to the box's
    // corner first.
    painter.translate(box().topLeft());
    _ring.ringPainter->paint(painter, QSizeF(box().size()));
  }
}

// Works at the end of the row, so the widgets that stay keep their place and state: going from 5
// to 3 drops index 4, then 3. Every item in the layout must hold a widget.
std::vector<QWidget *> resizeSegmentRow(KestFlex *row, std::size_t count,
                                        const std::function<QWidget *()> &make) {
  KestFlexLayout *layout = row->flexLayout();
  while (std::size_t(layout->count()) > count) {
    QWidget *gone = layout->itemAt(layout->count() - 1)->widget();
    // Taken out of the layout at once, since deleteLater() alone would leave the count unchanged
    // and the loop running.
    layout->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
  }
  while (std::size_t(layout->count()) < count) {
    QWidget *added = make();
    layout->addWidget(added);
    added->show();
  }
  std::vector<QWidget *> widgets;
  for (int i = 0; i < layout->count(); ++i)
    widgets.push_back(layout->itemAt(i)->widget());
  return widgets;
}

} // namespace tarnwick

#include "moc_segmented_control_theme.cpp"
