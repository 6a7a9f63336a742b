/*
 * Applies the disabled state to the child, the effect and the cursor, and filters events. A change
 * of props ends in refresh, which sets all three from the same props, and childChanged runs it
 * again so a new child is treated alike. event stops pointer input before the base class handles
 * it.
 */
#include "kest/src/raw_components/disabled.h"

#include "kest/src/theme/theme.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace kest {

KestDisabled::KestDisabled(QWidget *child, Props props, QWidget *parent)
    : KestEffectHost(child, parent), _props(props) {
  KestDisabled::refresh();
}

void KestDisabled::setProps(Props props) {
  _props = props;
  refresh();
}

void KestDisabled::setDisabled(bool disabled) {
  if (disabled == _props.disabled)
    return;
  _props.disabled = disabled;
  refresh();
}

double KestDisabled::opacity() const {
  if (!_props.disabled)
    return 1.0;
  double o = 0.5;
  // NaN counts as unset and falls through to the theme; a NaN from there ends as 0.5, tested first
  // because clamp would let it through.
  if (_props.disabledOpacity && !std::isnan(*_props.disabledOpacity))
    o = *_props.disabledOpacity;
  else if (const KestThemeData::Ptr theme = KestTheme::forWidget(this))
    o = theme->disabledOpacity();
  return std::isnan(o) ? 0.5 : std::clamp(o, 0.0, 1.0);
}

void KestDisabled::refresh() {
  // Set in both states, so enabling clears what disabling set.
  if (QWidget *c = child())
    c->setAttribute(Qt::WA_TransparentForMouseEvents, _props.disabled);
  KestEffectState state;
  state.opacity = opacity();
  effect()->setState(state);
  if (_props.disabled && _props.showForbiddenCursor)
    setCursor(Qt::ForbiddenCursor);
  else
    unsetCursor();
  KestEffectHost::refresh();
}

void KestDisabled::childChanged() { refresh(); }

bool KestDisabled::absorbPointer(QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::ContextMenu:
    event->accept();
    return true;
  default:
    return false;
  }
}

bool KestDisabled::event(QEvent *event) {
  // Absorbed: nothing behind the wrapper sees it either.
  if (_props.disabled && absorbPointer(event))
    return true;
  return KestEffectHost::event(event);
}

} // namespace kest

#include "moc_disabled.cpp"
