/*
 * Wraps an icon button in a hover detector and a tooltip, and keeps the button in step with the
 * props and the callback. The constructor nests the three; after that a changed value is stored
 * and refresh applies it, swapping icon and spinner where needed and rewriting the button's label,
 * size, enabled state and handler.
 */
#include "app/widgets/toolbar_action_button.h"

#include "kest/src/components/button.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

namespace tarnwick {
using namespace kest;

ToolbarActionButton::ToolbarActionButton(Props props, std::function<void()> onPressed,
                                         QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _props(std::move(props)),
      _onPressed(std::move(onPressed)) {
  // Built under this widget, where the theme is, before it moves into the
  // tooltip.
  _button = new KestIconButton({.variant = KestButtonVariant::outline}, nullptr, this);
  auto *detector = new KestGestureDetector(this);
  detector->setChild(_button);
  // The builder reads the props when it is called, so setProps has no tooltip text to update.
  _tooltip = new KestTooltip(
      detector, [this] { return new KestText({.text = _props.tooltip}); }, this);
  setChild(_tooltip);
  refresh();
}

void ToolbarActionButton::setProps(Props props) {
  if (props == _props)
    return;
  _props = std::move(props);
  refresh();
}

void ToolbarActionButton::setBusy(bool busy) {
  Props next = _props;
  next.busy = busy;
  setProps(std::move(next));
}

void ToolbarActionButton::setOnPressed(std::function<void()> onPressed) {
  _onPressed = std::move(onPressed);
  refresh();
}

void ToolbarActionButton::refresh() {
  // The type of the current widget tells which state was shown last. It is replaced only when busy
  // has changed, so a new label or callback leaves a running spinner alone; the null test covers
  // the first call.
  if (_props.busy != bool(qobject_cast<KestSpinner *>(_iconWidget)) || !_iconWidget) {
    _iconWidget = _props.busy ? static_cast<QWidget *>(new KestSpinner({.size = 14}, this))
                              : new KestIcon({.size = 16}, this);
    _button->setChild(_iconWidget);
  }
  // While the spinner shows, changes of icon and colour wait in the props; the refresh that ends
  // busy makes a new icon and applies them.
  if (auto *icon = qobject_cast<KestIcon *>(_iconWidget)) {
    icon->setIcon(_props.icon);
    // Without its own colour the icon follows the button's foreground.
    std::optional<Color> colour;
    if (_props.destructive)
      if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
        colour = theme->colorScheme()->destructive();
    icon->setColor(colour);
  }
  _button->setIconProps({.variant = KestButtonVariant::outline,
                         .semanticsLabel = _props.semanticsLabel,
                         .width = kSize,
                         .height = kSize,
                         .enabled = bool(_onPressed)});
  // The handler reads the callback at the press instead of keeping a copy. Without a callback it
  // is empty, in line with the enabled flag above.
  _button->setOnPressed(_onPressed ? [this] {
    if (_onPressed)
      _onPressed();
  } : std::function<void()>());
  KestSingleChildHost::refresh();
}

} // namespace tarnwick

#include "moc_toolbar_action_button.cpp"
