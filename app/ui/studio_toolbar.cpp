/*
 * Builds one horizontal row from the close button, a stretching status bar, a group of tool,
 * editor and publish controls, and the two restart buttons, then paints the strip and its bottom
 * border behind it. The group exists in a full and a compact variant, under a width cap worked out
 * again on each resize. Each variant starts with a warning badge that follows the toolchain and
 * takes no room while no required tool is missing. Clicks leave through the callbacks handed in at
 * construction. The row and the badge's content are placed by hand, so both classes also watch for
 * layout requests from below.
 */
#include "app/ui/studio_toolbar.h"

#include "app/theme/app_theme.h"
#include "app/ui/full_restart_button.h"
#include "app/ui/hot_restart_button.h"
#include "app/ui/open_in_editor_buttons.h"
#include "app/ui/publish/publish_to_cloud_button.h"
#include "app/ui/server_status_bar.h"
#include "app/ui/ui_parts_p.h"
#include "app/widgets/first_that_fits.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/button.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

namespace tarnwick {

// Badge ----------------------------------------------------------------------

ToolchainWarningBadge::ToolchainWarningBadge(ToolchainController *toolchain, std::function<void()> manageTools,
                                             QWidget *parent)
    : KestWidget(parent), _toolchain(toolchain), _manageTools(std::move(manageTools)) {
  connect(toolchain, &ToolchainController::changed, this, &ToolchainWarningBadge::rebuild);
  // The signal reports later changes only; tools already missing at construction are counted here.
  rebuild();
}

void ToolchainWarningBadge::rebuild() {
  const int missing = _toolchain ? int(_toolchain->toolchain().inventory().missingRequired().size()) : 0;
  // The content depends on the count alone. If one tool is installed while another goes missing, 2
  // stays 2 and the widgets are kept.
  if (missing == _missing)
    return;
  _missing = missing;
  delete _content;
  // These pointed into the content just deleted. refresh() tests _label before writing to it, so a
  // stale pointer here would be used.
  _badge = nullptr;
  _label = nullptr;
  _icon = nullptr;
  if (missing > 0) {
    auto *row = new kest::KestFlex(kest::Axis::horizontal);
    row->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
    row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
    row->flexLayout()->setSpacing(4.0);
    _icon = tarnwick::icon(kMissingToolsIcon, 12);
    row->flexLayout()->addWidget(_icon);
    _label = tarnwick::text(QString::number(missing) + QStringLiteral(" missing"));
    _label->setObjectName(QStringLiteral("missingTools"));
    row->flexLayout()->addWidget(_label);
    _badge = new kest::KestBadge({.variant = kest::KestBadgeVariant::secondary}, row);
    auto *detector = new kest::KestGestureDetector(this);
    detector->setChild(_badge);
    detector->setMouseCursor(kest::MouseCursor::click);
    detector->setHandlers({.onTap = tarnwick::later(this, [this] {
                             if (_manageTools)
                               _manageTools();
                           })});
    auto *tip = new kest::KestTooltip(detector, QStringLiteral("Some tools are missing — open Settings → Tools"), this);
    tip->setAccessibleName(QString::number(missing) + QStringLiteral(" missing"));
    _content = tip;
    // The label and icon were made without the warning colour, which comes from the theme.
    refresh();
    // Qt leaves a child hidden when it is added to a parent that is already visible, so it needs
    // showing.
    _content->show();
    // Placed here as well as in resizeEvent(): going from 2 to 3 missing may leave the badge's own
    // size as it was, and then no resize event follows.
    _content->setGeometry(QRect(0, 0, std::max(0, width() - kSpaceAfter), height()));
  }
  // The hint changes with the count, down to nothing at zero, so the row around the badge has to
  // measure it again.
  updateGeometry();
}

// Takes the colours from the current theme. _icon is set and cleared together with _label, so
// testing the label covers both.
void ToolchainWarningBadge::refresh() {
  if (_label)
    if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
      const kest::Color destructive = theme->colorScheme()->destructive();
      kest::TextStyle style = medium({});
      style.color = destructive;
      _label->setStyle(style);
      _icon->setColor(destructive);
    }
  KestWidget::refresh();
}

// The gap after the badge is part of its own width rather than a spacer in the row, so that it
// disappears along with the badge.
QSize ToolchainWarningBadge::sizeHint() const {
  if (!_content)
    return {0, 0};
  const QSize hint = _content->sizeHint();
  return {hint.width() + kSpaceAfter, hint.height()};
}

void ToolchainWarningBadge::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  if (_content)
    _content->setGeometry(QRect(0, 0, std::max(0, width() - kSpaceAfter), height()));
}

// Toolbar --------------------------------------------------------------------

StudioToolbar::StudioToolbar(ServerStatusView *status, ToolchainController *toolchain, FullRestartView *restart,
                             DatabaseRepairView *repair, RunnerActionsView *actions, ExternalEditorsView *editors,
                             CloudPublishView *cloud, StudioToolbarActions callbacks, QWidget *parent)
    : KestWidget(parent), _toolchain(toolchain), _editors(editors), _cloud(cloud),
      _callbacks(std::move(callbacks)) {
  _row = new kest::KestFlex(kest::Axis::horizontal, this);
  _row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);

  _close = new kest::KestIconButton({.variant = kest::KestButtonVariant::ghost,
                                     .iconSize = 18,
                                     .semanticsLabel = QStringLiteral("Close project"),
                                     .width = 34,
                                     .height = 34},
                                    tarnwick::icon(kCloseProjectIcon, 18), this);
  _close->setObjectName(QStringLiteral("Close project"));
  _close->setOnPressed([this] {
    if (_callbacks.closeProject)
      _callbacks.closeProject();
  });
  _row->flexLayout()->addWidget(new kest::KestTooltip(_close, QStringLiteral("Close project"), this));
  _row->flexLayout()->addWidget(tarnwick::space(8));
  // Uses the member, since the callbacks parameter was moved from in the initialiser list.
  _statusBar = new ServerStatusBar(status, restart, repair, _callbacks.showServerLog, this);
  // The one child given a flex factor: it takes the width the others leave, which pushes them to
  // the right edge.
  _row->flexLayout()->addWidget(_statusBar, 1, kest::FlexFit::tight);
  _row->flexLayout()->addWidget(tarnwick::space(12));
  // Both variants are built up front and live side by side, so there are two badges, each
  // following the toolchain. buildGroup() reads _toolchain, _editors, _cloud and _callbacks, which
  // must be set by now.
  _group = new FirstThatFits({buildGroup(false), buildGroup(true)});
  _groupCap = new tarnwick::WidthCap(_group);
  _row->flexLayout()->addWidget(_groupCap);
  _row->flexLayout()->addWidget(tarnwick::space(8));
  _hot = new HotRestartButton(actions, this);
  _row->flexLayout()->addWidget(_hot);
  _row->flexLayout()->addWidget(tarnwick::space(8));
  _full = new FullRestartButton(restart, this);
  _row->flexLayout()->addWidget(_full);
}

// The row is returned without a parent; the caller has to hand it to an owner.
QWidget *StudioToolbar::buildGroup(bool compact) {
  auto *row = new kest::KestFlex(kest::Axis::horizontal);
  row->setObjectName(compact ? QStringLiteral("compactGroup") : QStringLiteral("fullGroup"));
  row->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
  row->flexLayout()->addWidget(new ToolchainWarningBadge(_toolchain, _callbacks.manageTools));
  row->flexLayout()->addWidget(new OpenInEditorButtons(_editors, compact));
  row->flexLayout()->addWidget(new PublishToCloudButton(_cloud, compact));
  return row;
}

// Depends on the toolbar's width alone, not on what the neighbours currently measure. A toolbar
// narrower than the padding and the reserve gives 0 rather than a negative cap.
int StudioToolbar::groupLimit() const { return std::max(0, width() - 2 * kPadding - kReserved); }

QSize StudioToolbar::sizeHint() const { return {_row->sizeHint().width() + 2 * kPadding, kHeight}; }
// Asks for no least width, so the toolbar does not keep a layout from narrowing it.
QSize StudioToolbar::minimumSizeHint() const { return {0, kHeight}; }

void StudioToolbar::paintEvent(QPaintEvent *) {
  const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this);
  if (!theme)
    return;
  QPainter painter(this);
  painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->background()));
  const kest::BorderSide side = paneBorderSide(theme->colorScheme()->border());
  // Drawn after the background, over its last pixels: with a height of 40 and a side 1 wide it
  // would cover y from 39 to 40. placeRow() ends the row's box one pixel short of the bottom.
  painter.fillRect(QRectF(0, height() - side.width, width(), side.width), kest::toQColor(side.color));
}

void StudioToolbar::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  // The cap is set before the row is placed, so the row is laid out with the limit for the new
  // width.
  static_cast<tarnwick::WidthCap *>(_groupCap)->setCap(groupLimit());
  placeRow();
}

// By its box, again whenever what the row paints beyond it changes: the
// padding leaves room for the close button's focus ring.
void StudioToolbar::placeRow() { placeBox(_row, rect().adjusted(kPadding, 0, -kPadding, -1)); }

bool ToolchainWarningBadge::event(QEvent *event) {
  tarnwick::forwardLayoutRequest(this, event);
  return KestWidget::event(event);
}

// A child that changes its size hint, such as a badge appearing, brings no resize of the toolbar,
// so the row is placed again from here. The event still goes on to the base class.
bool StudioToolbar::event(QEvent *event) {
  if (tarnwick::forwardLayoutRequest(this, event))
    placeRow();
  return KestWidget::event(event);
}

} // namespace tarnwick

#include "moc_studio_toolbar.cpp"
