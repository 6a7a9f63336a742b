#include "kest/src/raw_components/responsive_builder.h"

#include "kest/src/theme/theme.h"

#include <QEvent>

namespace kest {

KestResponsiveBuilder::KestResponsiveBuilder(Builder builder, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _builder(std::move(builder)) {
  KestResponsiveBuilder::refresh();
}

void KestResponsiveBuilder::watchWindow() {
  QWidget *w = window();
  if (w == _window)
    return;
  if (_window)
    _window->removeEventFilter(this);
  _window = w;
  if (w != this)
    w->installEventFilter(this);
}

void KestResponsiveBuilder::refresh() {
  watchWindow();
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (theme && _builder) {
    const KestBreakpoints::Ptr &breakpoints = theme->breakpoints();
    const KestBreakpoint now = (breakpoints ? *breakpoints : KestBreakpoints()).of(window()->width());
    if (now != _breakpoint) {
      _breakpoint = now;
      setChild(_builder(this, now));
    }
  }
  KestSingleChildHost::refresh();
}

bool KestResponsiveBuilder::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Resize)
    refresh();
  return KestSingleChildHost::eventFilter(watched, event);
}

} // namespace kest

#include "moc_responsive_builder.cpp"
