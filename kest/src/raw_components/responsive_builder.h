#pragma once

#include "kest/src/theme/breakpoints.h"
#include "kest/src/utils/animate/effect_host.h"

#include <QPointer>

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
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void watchWindow();

  Builder _builder;
  std::optional<KestBreakpoint> _breakpoint;
  QPointer<QWidget> _window;
};

} // namespace kest
