/*
 * Shows a floating panel in an overlay portal while a controller is open, and animates it in and
 * out. Controller changes arrive in sync(), which compares the wanted state with the animation's
 * status and calls open() or close(). The status, through onStatusChanged(), decides when the
 * portal shows the panel, so a closing panel stays until its exit has run. buildPanel() makes the
 * widgets anew for an opening, and applyLook() writes theme and props into them through pointers
 * that are null while nothing is shown.
 */
#include "kest/src/components/popover.h"

#include "kest/src/theme/style.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/animate.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/key_bindings.h"

#include <QApplication>

namespace kest {

using namespace std::chrono_literals;

namespace {

// The panel's entrance, played backwards on the way out.
const EffectList &panelEffects() {
  static const EffectList effects = makeEffects({
      Effect::fade(0, 1).withDuration(150ms),
      Effect::scale(0.95, 1).withDuration(150ms),
      Effect::move({0, 2}, {0, 0}).withDuration(150ms),
  });
  return effects;
}


// The container counts as inside itself; a null on either side gives false, so callers pass the
// focus widget and the portal's entry unchecked.
bool isInside(const QWidget *widget, const QWidget *container) {
  return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

KestDecoration::Ptr popoverPanelDecoration(const KestDecoration::Ptr &themeWide,
                                           const KestDecoration::Ptr &popoverTheme,
                                           const KestDecoration::Ptr &own,
                                           TextDirection direction) {
  // Without a popover theme the own decoration stands alone and may be null, hence the empty one
  // created next.
  KestDecoration::Ptr merged = popoverTheme ? popoverTheme->merge(own) : own;
  if (!merged)
    merged = KestDecoration::create();
  std::optional<EdgeInsets> padding;
  // A theme-wide padding of 4 on each side becomes 0 on top and 4 on the other three; without one
  // the padding stays absent.
  if (themeWide && themeWide->secondaryBorder && themeWide->secondaryBorder->padding) {
    EdgeInsets resolved = themeWide->secondaryBorder->padding->resolve(direction);
    resolved.top = 0;
    padding = resolved;
  }
  return merged->copyWith({.secondaryBorder = KestBorder::create({.padding = padding}),
                           .shadows = kestMediumShadows()});
}

// setProps() returns early on equality, so a field left out here would have its changes ignored.
bool KestPopoverProps::operator==(const KestPopoverProps &other) const {
  return anchor == other.anchor && padding == other.padding &&
         contract::fieldEquals(decoration, other.decoration) && groupId == other.groupId &&
         areaGroupId == other.areaGroupId && triggerInGroup == other.triggerInGroup &&
         reverseDuration == other.reverseDuration && takesFocus == other.takesFocus;
}

KestPopover::KestPopover(KestPopoverController *controller, QWidget *trigger, Builder popover,
                         KestPopoverProps props, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _builder(std::move(popover)),
      _props(std::move(props)), _animation(new KestAnimationController(kControllerDuration, this)) {
  // Numbers the popovers, "KestPopover#1", then "KestPopover#2", so that those without a given
  // group id never share a tap group.
  static quint64 instances = 0;
  _ownGroupId = QStringLiteral("KestPopover#%1").arg(++instances);
  _portal = new KestPortal(
      trigger, [this] { return buildPanel(); },
      _props.anchor.value_or(KestPortalAnchor(KestAnchorAuto::below())));
  setChild(_portal);
  _escape = new KestKeyBindings(this);
  if (_props.triggerInGroup)
    _triggerRegion = new KestTapRegion(this, groupId());
  connect(_animation, &KestAnimationController::statusChanged, this,
          &KestPopover::onStatusChanged);
  // Comes last because sync() uses the portal, the key bindings and the animation; a controller
  // that is already open opens the panel right here.
  follow(controller);
  sync();
}

KestPopover::~KestPopover() {
  // Disconnected first, so that a controller outliving the popover can't call sync() during the
  // teardown.
  if (_controller)
    disconnect(_controller, nullptr, this, nullptr);
  // The panel goes with the portal; Qt would hand its focus to some other
  // widget.
  QWidget *focus = QApplication::focusWidget();
  if (isInside(focus, _portal->entry()))
    focus->clearFocus();
}

KestPopoverWatch &KestPopover::watch() {
  static KestPopoverWatch watch;
  return watch;
}

QVariant KestPopover::groupId() const {
  return _props.groupId.isValid() ? _props.groupId : _ownGroupId;
}

// Null is allowed: the popover then follows nothing, and sync() treats it as closed.
void KestPopover::follow(KestPopoverController *controller) {
  if (_controller)
    disconnect(_controller, nullptr, this, nullptr);
  _controller = controller;
  if (controller)
    connect(controller, &KestPopoverController::changed, this, &KestPopover::sync);
}

void KestPopover::setController(KestPopoverController *controller) {
  if (controller == _controller)
    return;
  follow(controller);
  // Its state applies now, not at its next change: a panel must not stay
  // open under a closed controller.
  sync();
}

void KestPopover::sync() {
  const bool wanted = _controller && _controller->isOpen();
  // Bound only while open: a closed popover leaves Escape to what encloses
  // its trigger (the menu a submenu's entry is in).
  if (wanted)
    _escape->setBindings({{.key = Qt::Key_Escape, .action = [this] {
                             if (_controller)
                               _controller->hide();
                           }}});
  else
    _escape->setBindings({});
  // Any other status counts as not opening, so show() halfway through the exit starts a new
  // entrance, while a repeated sync() in an unchanged state starts nothing.
  const auto status = _animation->status();
  const bool opening = status == KestAnimationController::Status::forward ||
                       status == KestAnimationController::Status::completed;
  if (wanted && !opening)
    open();
  else if (!wanted && opening)
    close();
}

void KestPopover::open() {
  QWidget *focus = QApplication::focusWidget();
  // When the focus is already in the panel, as on reopening during the exit, the earlier widget is
  // kept; otherwise closing would hand the focus back to the panel itself.
  if (!isInside(focus, _portal->entry()))
    _focusBefore = focus;
  // From 0 even while going out; the panel stays in the overlay meanwhile.
  _restarting = true;
  // Statuses reported during the restart are ignored, since a passing dismissed would remove the
  // panel and drop its pointers. The call after it applies just the final status.
  _animation->forward(0.0);
  _restarting = false;
  onStatusChanged(_animation->status());
  if (_panel && _props.takesFocus) {
    KestFocusScope::setFocusReturn(_panel, _focusBefore);
    // What the content names (a menu holding the focus for its entries),
    // else the panel.
    QWidget *target = KestFocusScope::initialFocusIn(_panel);
    (target ? target : _panel.data())->setFocus(Qt::PopupFocusReason);
  }
}

void KestPopover::close() {
  // The exit length has to be set before the reverse run starts. The focus goes back now too, so
  // keys reach the earlier widget without waiting for the exit to end.
  syncReverseDuration();
  returnFocus();
  _animation->reverse();
}

void KestPopover::onStatusChanged(KestAnimationController::Status status) {
  if (_restarting)
    return;
  const bool shown = status != KestAnimationController::Status::dismissed;
  if (shown == _shown)
    return;
  // Stored before the calls below, so a nested call with the same outcome returns early.
  _shown = shown;
  if (!shown)
    returnFocus();
  // On the way out the focus must have left by now, a second time if it entered the panel during
  // the exit, because the panel's widgets go with it.
  _portal->setPortalVisible(shown);
  if (shown)
    emit watch().opened();
  if (!shown) {
    // The removed panel's pieces; the next opening builds new ones.
    _panel = nullptr;
    _decorator = nullptr;
    _padded = nullptr;
    _textStyle = nullptr;
    _iconTheme = nullptr;
    _panelRegion = nullptr;
    _mouseArea = nullptr;
  }
}

void KestPopover::setFocusReturn(QWidget *to) {
  _focusBefore = to;
  if (_panel)
    KestFocusScope::setFocusReturn(_panel, to);
}

void KestPopover::returnFocus() {
  QWidget *focus = QApplication::focusWidget();
  // A focus that has already moved elsewhere is left alone; closing must not pull it back.
  if (!isInside(focus, _portal->entry()))
    return;
  // The earlier widget may be deleted (the pointer is then null), hidden or disabled; the focus is
  // then cleared.
  if (_focusBefore && _focusBefore->isVisible() && _focusBefore->isEnabled())
    _focusBefore->setFocus(Qt::PopupFocusReason);
  else
    focus->clearFocus();
}

void KestPopover::syncReverseDuration() {
  // The props win over the theme, and 150 ms stands in when neither names a length. A finer value
  // is rounded to whole milliseconds, 150.6 to 151.
  std::optional<Duration> duration = _props.reverseDuration;
  if (!duration)
    if (auto theme = KestTheme::maybeOf(this))
      duration = theme->popoverTheme()->reverseDuration;
  _animation->setReverseDuration(
      std::chrono::round<std::chrono::milliseconds>(duration.value_or(150ms)));
}

void KestPopover::setProps(KestPopoverProps props) {
  if (props == _props)
    return;
  _props = std::move(props);
  _portal->setAnchor(_props.anchor.value_or(KestPortalAnchor(KestAnchorAuto::below())));
  // The region exists exactly while triggerInGroup is set. Deleting it also nulls the pointer,
  // which the group update below tests.
  if (_props.triggerInGroup && !_triggerRegion)
    _triggerRegion = new KestTapRegion(this, groupId());
  else if (!_props.triggerInGroup && _triggerRegion)
    delete std::exchange(_triggerRegion, nullptr);
  if (_triggerRegion)
    _triggerRegion->setGroupId(groupId());
  if (_panelRegion)
    _panelRegion->setGroupId(groupId());
  if (_mouseArea)
    _mouseArea->setGroupId(_props.areaGroupId);
  // Changes only whether a click focuses an open panel; the focus itself is not moved until the
  // next opening.
  if (_panel)
    _panel->setFocusPolicy(_props.takesFocus ? Qt::ClickFocus : Qt::NoFocus);
  syncReverseDuration();
  applyLook();
}

void KestPopover::refresh() {
  KestSingleChildHost::refresh();
  syncReverseDuration();
  applyLook();
}

void KestPopover::applyLook() {
  // buildPanel() sets _panel after the other pieces, so once it is set they can be used without
  // checks of their own.
  if (!_panel)
    return;
  auto theme = KestTheme::forWidget(this);
  if (!theme)
    return;
  const TextDirection direction = directionOf(this);
  const auto &popoverTheme = theme->popoverTheme();
  _decorator->setDecoration(popoverPanelDecoration(theme->decoration(), popoverTheme->decoration,
                                                   _props.decoration, direction));
  const EdgeInsets padding =
      _props.padding.value_or(popoverTheme->padding.value_or(EdgeInsets::zero()))
          .resolve(direction);
  _padded->setChildPadding(QMarginsF(padding.left, padding.top, padding.right, padding.bottom));
  const Color foreground = theme->colorScheme()->popoverForeground();
  TextStyle style = popoverTheme->textStyle.value_or(TextStyle{});
  // Set after the theme's text style is taken, so the scheme's popover foreground replaces a
  // colour given there; the icons get the same one.
  style.color = foreground;
  _textStyle->setValue(style);
  _iconTheme->setValue({.color = foreground});
}

// Builds from the inside out: content, padding host, decorator, mouse area, animation, tap area,
// then the focusable panel. Without a builder the panel is just empty.
QWidget *KestPopover::buildPanel() {
  auto *padded = new KestSingleChildHost(_builder ? _builder() : nullptr);
  _padded = padded;
  _textStyle = new KestDefaultTextStyle(padded, TextStyle{});
  _iconTheme = KestIconTheme::merge(padded, {});
  auto *decorator = new KestDecorator(padded, nullptr, false);
  _decorator = decorator;

  auto *area = new KestMouseArea;
  area->setGroupId(_props.areaGroupId);
  area->setChild(decorator);
  _mouseArea = area;

  // Auto-play is off because open() and close() drive the shared controller.
  auto *animate = new KestAnimate(area, panelEffects(),
                                  {.autoPlay = false, .controller = _animation});
  // The wrapper set the entrance's own length; a run already started goes
  // on with it.
  if (_animation->status() == KestAnimationController::Status::forward)
    _animation->forward();

  auto *tapArea = new KestSingleChildHost(animate);
  auto *region = new KestTapRegion(tapArea, groupId());
  // Hides through the controller, so its state and the panel agree and sync() does the closing.
  // With triggerInGroup the trigger's region has the same group, and a press on it doesn't count
  // as outside.
  region->setOnTapOutside([this](const KestPointerEvent &) {
    if (_controller)
      _controller->hide();
  });
  _panelRegion = region;

  auto *panel = new KestSingleChildHost(tapArea);
  panel->setFocusPolicy(_props.takesFocus ? Qt::ClickFocus : Qt::NoFocus);
  new KestFocusScope(panel);
  KestFocusScope::setSkipTraversal(panel, true);
  _panel = panel;
  // An earlier refresh() found no panel to style, so the new widgets get their look here.
  applyLook();
  return panel;
}

} // namespace kest

#include "moc_popover.cpp"
