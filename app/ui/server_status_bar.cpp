/*
 * Shows the server's status and, once it has stopped, the recovery buttons beside it. Changes
 * heard from the views end in rebuild(), which reduces their state to a small Shape and replaces
 * the row only when that Shape differs from the one built last. The indicator is made once and
 * moved from row to row. The buttons are built twice, as text and as icons, and handed to
 * FirstThatFits with the text form first; layoutRow() caps the indicator's width so that they keep
 * some room.
 */
#include "app/ui/server_status_bar.h"

#include "app/ui/reset_database_dialog.h"
#include "app/ui/server_log/server_status_indicator.h"
#include "app/ui/ui_parts_p.h"
#include "app/widgets/first_that_fits.h"
#include "core/async/async.h"
#include "kest/src/components/button.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/gesture_detector.h"

namespace tarnwick {

RecoveryActions::RecoveryActions(std::function<void()> showServerLog, std::function<void()> recovery,
                                 QString recoveryLabel, char32_t recoveryIcon, bool compact, QWidget *parent)
    : KestWidget(parent), _compact(compact) {
  _row = new kest::KestFlex(kest::Axis::horizontal, this);
  _row->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  _row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
  _row->flexLayout()->addWidget(
      action(kViewLogsIcon, QStringLiteral("View Logs"), std::move(showServerLog), false, &_viewLogs));
  _row->flexLayout()->addWidget(tarnwick::space(8));
  _row->flexLayout()->addWidget(action(recoveryIcon, recoveryLabel, std::move(recovery), true, &_recovery));
}

// Returns the widget to lay out, which in compact form is the tooltip around the button; `out`
// gets the button itself either way.
QWidget *RecoveryActions::action(char32_t glyph, const QString &label, std::function<void()> onPressed,
                                 bool primary, kest::KestButton **out) {
  const kest::KestButtonVariant variant =
      primary ? kest::KestButtonVariant::primary : kest::KestButtonVariant::outline;
  // An empty std::function converts to false, so leaving out the callback is how a caller disables
  // the button.
  const bool enabled = bool(onPressed);
  if (!_compact) {
    auto *button = new kest::KestButton({.variant = variant, .size = kest::KestButtonSize::sm, .enabled = enabled},
                                        tarnwick::text(label), this);
    button->setObjectName(label);
    if (enabled)
      button->setOnPressed(tarnwick::later(this, std::move(onPressed)));
    *out = button;
    return button;
  }
  auto *button = new kest::KestIconButton(
      {.variant = variant, .iconSize = 16, .semanticsLabel = label, .width = 34, .height = 34, .enabled = enabled},
      tarnwick::icon(glyph, 16), this);
  button->setObjectName(label);
  if (enabled)
    button->setOnPressed(tarnwick::later(this, std::move(onPressed)));
  *out = button;
  // The tip shows while disabled too: a plain detector hears the hover.
  auto *detector = new kest::KestGestureDetector(this);
  detector->setChild(button);
  return new kest::KestTooltip(detector, label, this);
}

QSize RecoveryActions::sizeHint() const { return _row->sizeHint(); }

void RecoveryActions::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _row->setGeometry(rect());
}

ServerStatusBar::ServerStatusBar(ServerStatusView *status, FullRestartView *restart, DatabaseRepairView *repair,
                                 std::function<void()> showServerLog, QWidget *parent)
    : KestWidget(parent), _status(status), _restart(restart), _repair(repair),
      _showServerLog(std::move(showServerLog)) {
  // Outside what rebuilds: it follows the status (and its re-check timer)
  // by itself.
  _indicator = new ServerStatusIndicator(status, true, this);
  status->listen(this, [this] { rebuild(); });
  tarnwick::followServerView(restart, this, [this] { rebuild(); });
  // One object may implement both interfaces. Their pointers have different types and may point
  // into different parts of it, so both are cast to QObject before comparing; a shared object is
  // followed once and a change does not run rebuild() twice.
  if (dynamic_cast<QObject *>(repair) != dynamic_cast<QObject *>(restart))
    tarnwick::followServerView(repair, this, [this] { rebuild(); });
  rebuild();
}

// `reset` and `enabled` stay false without recovery, so their changes cause no rebuild while no
// button shows them. A stopped server with a damaged database that can restart gives {true, true,
// true}; a running one gives all false.
ServerStatusBar::Shape ServerStatusBar::shape() const {
  Shape shape;
  shape.recovery = _status->serverStatus().kind == ServerStatusKind::stopped && !_restart->isTransitioning();
  if (shape.recovery) {
    shape.reset = _repair->databaseIsDamaged();
    shape.enabled = _restart->canRestart();
  }
  return shape;
}

void ServerStatusBar::rebuild() {
  const Shape next = shape();
  if (_row && _built == next)
    return;
  _built = next;
  ++_builds;
  // Qt deletes children with their parent, so the indicator has to leave the old row before that
  // row is deleted.
  _indicator->setParent(this);
  delete _row;
  _row = new kest::KestFlex(kest::Axis::horizontal, this);
  _row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
  _recovery = nullptr;
  if (!next.recovery) {
    _row->flexLayout()->addWidget(_indicator, 1, kest::FlexFit::loose);
  } else {
    auto *cap = new tarnwick::WidthCap(_indicator);
    _cap = cap;
    _row->flexLayout()->addWidget(cap);
    _row->flexLayout()->addWidget(tarnwick::space(kRecoveryGap));
    // Stays empty when a restart is not possible, which gives a disabled button. Over a damaged
    // database only the reset is offered.
    std::function<void()> recovery;
    if (next.enabled && next.reset)
      recovery = [this] { detach(confirmDatabaseReset(this, _repair), QStringLiteral("Reset database")); };
    else if (next.enabled)
      recovery = [this] { detach(_restart->restart(), QStringLiteral("Try again")); };
    const QString label = next.reset ? QStringLiteral("Reset Database") : QStringLiteral("Try Again");
    const char32_t glyph = next.reset ? kResetDatabaseIcon : kTryAgainIcon;
    _recovery = new FirstThatFits({new RecoveryActions(_showServerLog, recovery, label, glyph, false),
                                   new RecoveryActions(_showServerLog, recovery, label, glyph, true)});
    _row->flexLayout()->addWidget(_recovery, 1, kest::FlexFit::tight);
  }
  // setParent() hides a widget, and children added to a visible parent start hidden, so both need
  // an explicit show().
  _indicator->show();
  _row->show();
  layoutRow();
  updateGeometry();
}

void ServerStatusBar::layoutRow() {
  // The minimum of 76 equals the compact pair: 34 + 8 + 34. At width 400 the indicator gets at
  // most 400 - 12 - 76 = 312; below 88 the cap is 0.
  if (auto *cap = qobject_cast<tarnwick::WidthCap *>(_cap.data()))
    cap->setCap(std::max(0, width() - kRecoveryGap - kRecoveryMinWidth));
  if (_row)
    _row->setGeometry(rect());
}

// The buttons here and in the toolbar beside it set their labels in taller
// line boxes than the status message's own.
void ServerStatusBar::refresh() {
  if (const kest::KestThemeData::Ptr theme = kest::KestTheme::forWidget(this)) {
    const std::optional<kest::TextStyle> label = theme->outlineButtonTheme()->textStyle;
    // `height` is a factor of the font size: 1.5 without a font size gives 14 * 1.5 = 21.
    _indicator->setLabelLineHeight(label && label->height ? label->fontSize.value_or(14) * *label->height : 0);
  }
  KestWidget::refresh();
}

QSize ServerStatusBar::sizeHint() const { return _row ? _row->sizeHint() : QSize(); }
// Zero width lets the bar shrink below its hint.
QSize ServerStatusBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ServerStatusBar::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layoutRow();
}

bool RecoveryActions::event(QEvent *event) {
  tarnwick::forwardLayoutRequest(this, event);
  return KestWidget::event(event);
}

bool ServerStatusBar::event(QEvent *event) {
  tarnwick::forwardLayoutRequest(this, event);
  return KestWidget::event(event);
}

} // namespace tarnwick

#include "moc_server_status_bar.cpp"
