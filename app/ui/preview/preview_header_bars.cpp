/*
 * Builds a toolbar strip with a text label and controls for view mode, brightness and minimising.
 * User choices leave through callbacks handed to the controls, and the owner's state comes back in
 * through setState, which changes only the controls that differ. Positions are worked out by hand
 * in layOut, which refresh, setState and each resize call. Painting adds a themed background and a
 * bottom line.
 */
#include "app/ui/preview/preview_header_bars.h"
#include "app/ui/preview/preview_icons_p.h"

#include "app/theme/app_theme.h"
#include "app/widgets/icon_segmented_control.h"
#include "app/widgets/text_segmented_control.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

#include <numbers>

namespace tarnwick {
using namespace kest;
using preview::PreviewViewMode;

namespace {


constexpr IconData kUnminimize{0xE112};
constexpr IconData kMinimize{0xE11A};
constexpr int kSideMargin = 16;
constexpr int kGap = 8;

// Icon and tip tell what a press will do, not the present state: with minimized true the tip is
// "Expand preview".
IconData minimizeIcon(bool minimized) { return minimized ? kUnminimize : kMinimize; }
QString minimizeTip(bool minimized) {
  return minimized ? QStringLiteral("Expand preview") : QStringLiteral("Minimize preview");
}

} // namespace

std::vector<IconSegment<PreviewViewMode>> previewViewModeSegments() {
  // Landscape reuses the phone icon with pi / 2, a quarter turn in radians, to set it apart from
  // portrait.
  return {{PreviewViewMode::phonePortrait, QStringLiteral("Phone preview"), kPhone},
          {PreviewViewMode::phoneLandscape, QStringLiteral("Phone preview (landscape)"), kPhone,
           std::numbers::pi / 2},
          {PreviewViewMode::desktop, QStringLiteral("Desktop preview"), kDesktop}};
}

std::vector<IconSegment<Brightness>> previewBrightnessSegments() {
  return {{Brightness::light, QStringLiteral("App theme: Light"), kSun},
          {Brightness::dark, QStringLiteral("App theme: Dark"), kMoon}};
}

// The callbacks are moved into the controls and the bar keeps no copy. The label gets an empty
// one, as its single segment leaves nothing to switch to.
PreviewHeaderBar::PreviewHeaderBar(Brightness brightness, PreviewViewMode viewMode, bool minimized,
                                   std::function<void(Brightness)> onBrightnessChanged,
                                   std::function<void(PreviewViewMode)> onViewModeChanged,
                                   std::function<void()> onToggleMinimized, QWidget *parent)
    : KestWidget(parent), _minimized(minimized),
      _label(new TextSegmentedControl<PreviewHeaderLabel>(
          PreviewHeaderLabel::preview, {{PreviewHeaderLabel::preview, QStringLiteral("Preview")}}, {}, true,
          false, this)),
      _viewModes(new IconSegmentedControl<PreviewViewMode>(viewMode, previewViewModeSegments(),
                                                           std::move(onViewModeChanged), true, this)),
      _brightnesses(new IconSegmentedControl<Brightness>(brightness, previewBrightnessSegments(),
                                                         std::move(onBrightnessChanged), true, this)),
      _minimize(new SegmentedIconButton(minimizeIcon(minimized), minimizeTip(minimized),
                                        std::move(onToggleMinimized), true, this)) {
  _label->setAccessibleName(tr("Preview"));
  _viewModes->setAccessibleName(tr("Preview size"));
  _brightnesses->setAccessibleName(tr("App theme"));
  installKestAccessible(staticMetaObject.className(), QAccessible::ToolBar,
                        [](const QWidget *) { return tr("Preview controls"); });
  // Must come after the controls exist, because refresh runs layOut, which dereferences all four.
  refresh();
}

PreviewHeaderBar::~PreviewHeaderBar() = default;

void PreviewHeaderBar::setState(Brightness brightness, PreviewViewMode viewMode, bool minimized) {
  if (_brightnesses->value() != brightness)
    _brightnesses->setValue(brightness);
  if (_viewModes->value() != viewMode)
    _viewModes->setValue(viewMode);
  if (minimized != _minimized) {
    _minimized = minimized;
    _minimize->setItems({{minimizeTip(minimized), minimizeIcon(minimized)}});
  }
  layOut();
}

QSize PreviewHeaderBar::sizeHint() const {
  // The fixed part is 2 * 16 + 3 * 8 = 56 pixels. layOut shows the label only from this width up,
  // so the sum must match the spacing used there.
  const int width = kSideMargin + _label->sizeHint().width() + kGap + _viewModes->sizeHint().width() + kGap +
                    _brightnesses->sizeHint().width() + kGap + _minimize->sizeHint().width() + kSideMargin;
  return {width, kHeight};
}

void PreviewHeaderBar::layOut() {
  const int mid = (height() - 1) / 2; // the border line takes the last row
  auto place = [&](QWidget *widget, int x) {
    const QSize hint = widget->sizeHint();
    // With height 40, mid is 19, so a control 28 high starts at 19 - 13 = 6 and ends on row 33.
    placeBox(widget, QRect(QPoint(x, mid - (hint.height() - 1) / 2), hint));
    return hint.width();
  };
  // Narrower than all of it (a small window, a wide log): the flexible
  // space goes first, then the label, which nobody can choose, then the
  // margins and gaps tighten; the controls stay.
  const int controls = _viewModes->sizeHint().width() + _brightnesses->sizeHint().width() +
                       _minimize->sizeHint().width();
  const bool labelFits = width() >= sizeHint().width();
  // Without the label, full spacing needs controls + 48. At controls + 47 the margins drop to 8
  // and the gaps to 4, which fits down to controls + 24; below controls + 16 the view modes start
  // left of the bar.
  const bool roomy = labelFits || width() >= 2 * kSideMargin + 2 * kGap + controls;
  const int side = roomy ? kSideMargin : kSideMargin / 2;
  const int gap = roomy ? kGap : kGap / 2;
  _label->setVisible(labelFits);
  place(_label, side);
  // Placed from the right end leftwards, so the minimise button keeps its margin and a lack of
  // width shows at the view modes.
  int x = width() - side - _minimize->sizeHint().width();
  place(_minimize, x);
  x -= gap + _brightnesses->sizeHint().width();
  place(_brightnesses, x);
  x -= gap + _viewModes->sizeHint().width();
  place(_viewModes, x);
}

void PreviewHeaderBar::refresh() {
  KestWidget::refresh();
  layOut();
  update();
}

void PreviewHeaderBar::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layOut();
}

void PreviewHeaderBar::paintEvent(QPaintEvent *) {
  auto theme = KestTheme::maybeOf(this, false);
  // The colours come from the theme, so without one nothing is painted.
  if (!theme)
    return;
  const KestColorScheme &scheme = *theme->colorScheme();
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(scheme.muted()));
  BoxBorder border;
  border.bottom = paneBorderSide(scheme.border());
  paintSquareSides(painter, QRectF(rect()), border);
}

} // namespace tarnwick

#include "moc_preview_header_bars.cpp"
