#include "kest/src/raw_components/focusable.h"

#include "kest/src/utils/inherited.h"

#include <QApplication>

namespace kest {

KestFocusable::KestFocusable(QWidget *control, bool canRequestFocus, Builder builder,
                             OnFocusChange onFocusChange)
    : QObject(control), _control(control), _canRequestFocus(canRequestFocus),
      _builder(std::move(builder)), _onFocusChange(std::move(onFocusChange)) {
  // The focus as it is, not the change announced: a listener before this
  // one may have moved it on already, and that later change came first.
  connect(qApp, &QApplication::focusChanged, this,
          [this] { setFocused(holdsFocus(_control, QApplication::focusWidget()), true); });
  applyPolicy();
  setFocused(holdsFocus(_control, QApplication::focusWidget()), false);
  if (_builder)
    _builder(_focused);
}

bool KestFocusable::holdsFocus(const QWidget *control, const QWidget *focus) {
  if (!control)
    return false;
  for (const QWidget *w = focus; w; w = logicalParent(w))
    if (w == control)
      return true;
  return false;
}

void KestFocusable::setControl(QWidget *control) {
  if (control == _control)
    return;
  _control = control;
  setParent(control);
  applyPolicy();
  // The new control's focus counts at once, so a focused control never
  // draws without its ring.
  setFocused(holdsFocus(_control, QApplication::focusWidget()), true);
}

void KestFocusable::setCanRequestFocus(bool canRequestFocus) {
  if (canRequestFocus == _canRequestFocus)
    return;
  _canRequestFocus = canRequestFocus;
  applyPolicy();
}

void KestFocusable::applyPolicy() {
  if (!_control)
    return;
  _control->setFocusPolicy(_canRequestFocus ? Qt::TabFocus : Qt::NoFocus);
  if (!_canRequestFocus && holdsFocus(_control, QApplication::focusWidget()))
    QApplication::focusWidget()->clearFocus();
}

void KestFocusable::setBuilder(Builder builder) {
  _builder = std::move(builder);
  if (_builder)
    _builder(_focused);
}

void KestFocusable::setFocused(bool focused, bool report) {
  if (focused == _focused)
    return;
  _focused = focused;
  if (!report)
    return;
  if (_builder)
    _builder(focused);
  emit focusedChanged(focused);
  if (_onFocusChange)
    _onFocusChange(focused);
}

} // namespace kest

#include "moc_focusable.cpp"
