/*
 * Lays out and paints the strip of preview controls without a layout object. boxSize() adds up the
 * children's size hints, boxRect() centres that size in the widget, and layOut() walks the same
 * widths from left to right to place each child; paintEvent() draws the frame around the same
 * rectangle. User choices leave through the callbacks given to the constructor, while the setters
 * push a value into the controls from outside.
 */
#include "app/ui/preview/compact_control_bar.h"
#include "app/ui/preview/preview_icons_p.h"

#include "app/ui/server_log/server_status_indicator.h"
#include "app/widgets/icon_segmented_control.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

#include <numbers>

namespace tarnwick {

namespace {


using preview::PreviewViewMode;

constexpr kest::IconData kExpandPreview{0xE113};

constexpr int kBarPadX = 6;
constexpr int kBarPadY = 4;
constexpr int kBarStatusGap = 4;
constexpr int kBarGap = 8;

// Landscape reuses the phone icon, turned by pi / 2, a quarter turn.
std::vector<IconSegment<PreviewViewMode>> viewModeSegments() {
  return {{PreviewViewMode::phonePortrait, CompactControlBar::tr("Phone preview"), kPhone},
          {PreviewViewMode::phoneLandscape, CompactControlBar::tr("Phone preview (landscape)"), kPhone,
           std::numbers::pi / 2},
          {PreviewViewMode::desktop, CompactControlBar::tr("Desktop preview"), kDesktop}};
}

std::vector<IconSegment<kest::Brightness>> brightnessSegments() {
  return {{kest::Brightness::light, CompactControlBar::tr("App theme: Light"), kSun},
          {kest::Brightness::dark, CompactControlBar::tr("App theme: Dark"), kMoon}};
}

// A null widget gives an invalid QSize of -1 by -1. boxSize() therefore tests `_status` before
// adding its width; in the height a -1 simply loses to the larger hints.
QSize hintOf(const QWidget *widget) { return widget ? widget->sizeHint() : QSize(); }

} // namespace

CompactControlBar::CompactControlBar(ServerStatusView *status, PreviewViewMode viewMode,
                                     kest::Brightness brightness, std::function<void(PreviewViewMode)> onViewMode,
                                     std::function<void(kest::Brightness)> onBrightness,
                                     std::function<void()> onExpand, QWidget *parent)
    : KestWidget(parent),
      // The dot alone; its message goes into its tooltip.
      _status(new ServerStatusIndicator(status, false, this)),
      _viewModes(new IconSegmentedControl<PreviewViewMode>(viewMode, viewModeSegments(), std::move(onViewMode),
                                                           false, this)),
      _brightnesses(new IconSegmentedControl<kest::Brightness>(brightness, brightnessSegments(),
                                                               std::move(onBrightness), false, this)),
      _expand(new SegmentedIconButton(kExpandPreview, tr("Expand preview"), std::move(onExpand), false, this)) {
  _viewModes->setAccessibleName(tr("Preview size"));
  _brightnesses->setAccessibleName(tr("App theme"));
  setAccessibleName(tr("Compact preview controls"));
  // Places the children once now; the call resolves to this class's own refresh() even if a
  // subclass overrides it.
  refresh();
}

CompactControlBar::~CompactControlBar() = default;

void CompactControlBar::setViewMode(PreviewViewMode mode) { _viewModes->setValue(mode); }

void CompactControlBar::setBrightness(kest::Brightness brightness) { _brightnesses->setValue(brightness); }

// Must add the same paddings and gaps that layOut() steps over. For example, hint widths of 10,
// 96, 64 and 32 give 6 + 10 + 4 + 96 + 8 + 64 + 8 + 32 + 6 = 234, and a tallest child of 28 gives
// a height of 36.
QSize CompactControlBar::boxSize() const {
  const QSize status = hintOf(_status), modes = hintOf(_viewModes), shades = hintOf(_brightnesses),
              expand = hintOf(_expand);
  const int width = kBarPadX + (_status ? status.width() + kBarStatusGap : 0) + modes.width() + kBarGap + shades.width() +
                    kBarGap + expand.width() + kBarPadX;
  const int height =
      kBarPadY + std::max({status.height(), modes.height(), shades.height(), expand.height()}) + kBarPadY;
  return {width, height};
}

// The width follows the children, but the height is fixed, whatever the box needs.
QSize CompactControlBar::sizeHint() const { return {boxSize().width(), kHeight}; }

// In a bar narrower than the box the offset turns negative and the box runs over both sides: a
// width of 200 with a box of 234 starts at -17.
QRect CompactControlBar::boxRect() const {
  const QSize box = boxSize();
  return QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void CompactControlBar::layOut() {
  const QRect box = boxRect();
  int x = box.left() + kBarPadX;
  auto place = [&](QWidget *widget, int gapAfter) {
    const QSize hint = widget->sizeHint();
    // QRect::center() rounds up the page for even heights, hence the + 1. A box of 36 at y 4 has
    // its centre at 21, so a child of 28 lands at 21 - 14 + 1 = 8, with 4 pixels free above and
    // below.
    kest::KestWidget::placeBox(widget, QRect(QPoint(x, box.center().y() - hint.height() / 2 + 1), hint));
    x += hint.width() + gapAfter;
  };
  if (_status)
    place(_status, kBarStatusGap);
  place(_viewModes, kBarGap);
  place(_brightnesses, kBarGap);
  place(_expand, 0);
}

// The children's hints may differ after a refresh, so they are placed again, after the base class
// has done its part.
void CompactControlBar::refresh() {
  KestWidget::refresh();
  layOut();
}

void CompactControlBar::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layOut();
}

void CompactControlBar::paintEvent(QPaintEvent *) {
  auto theme = kest::KestTheme::maybeOf(this);
  if (!theme)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kest::KestColorScheme &scheme = *theme->colorScheme();
  // Moves the outline to pixel centres: a 1-pixel pen is centred on its path, so without the
  // half-pixel inset the border would blur over two pixels and be drawn partly outside the box.
  const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath path = kest::roundedRectPath(box, theme->radii().lg());
  painter.fillPath(path, kest::toQColor(scheme.background()));
  painter.setPen(QPen(kest::toQColor(scheme.border()), 1));
  painter.drawPath(path);
}

} // namespace tarnwick

#include "moc_compact_control_bar.cpp"
