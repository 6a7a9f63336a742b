#pragma once

#include "kest/src/theme/breakpoints.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/window_watch.h"

#include <functional>
#include <optional>

namespace kest {

// Builds its child from the breakpoint of its window's width (not its own
// width) under the theme's breakpoints, and builds again only when that
// breakpoint changes.
class KestResponsiveBuilder : public KestSingleChildHost {
  Q_OBJECT
public:
  using Builder = std::function<QWidget *(QWidget *context, const KestBreakpoint &breakpoint)>;

  explicit KestResponsiveBuilder(Builder builder, QWidget *parent = nullptr);

  // The breakpoint of the last build.
  const std::optional<KestBreakpoint> &breakpoint() const { return _breakpoint; }

protected:
  void refresh() override;

private:
  Builder _builder;
  std::optional<KestBreakpoint> _breakpoint;
  WindowWatch *_window = new WindowWatch(this, WindowWatch::Self::skip, [this] { refresh(); });
};

} // namespace kest
