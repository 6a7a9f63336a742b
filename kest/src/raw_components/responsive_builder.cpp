/*
 * Chooses a breakpoint from the window's width on each refresh and swaps the child when the choice
 * differs from the last one.
 */
#include "kest/src/raw_components/responsive_builder.h"

#include "kest/src/theme/theme.h"

namespace kest {

KestResponsiveBuilder::KestResponsiveBuilder(Builder builder, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _builder(std::move(builder)) {
  KestResponsiveBuilder::refresh();
}

void KestResponsiveBuilder::refresh() {
  _window->follow();
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (theme && _builder) {
    const KestBreakpoints::Ptr &breakpoints = theme->breakpoints();
    const KestBreakpoint now = (breakpoints ? *breakpoints : KestBreakpoints()).of(window()->width());
    // The optional starts empty and so differs from any breakpoint, which makes the first pass
    // with a theme build the child.
    if (now != _breakpoint) {
      _breakpoint = now;
      setChild(_builder(this, now));
    }
  }
  KestSingleChildHost::refresh();
}

} // namespace kest

#include "moc_responsive_builder.cpp"
