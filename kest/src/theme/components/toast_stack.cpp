/*
 * Builds the default toast stack theme and provides the shared builder for an absent close button.
 */
#include "kest/src/theme/components/toast_stack.h"

#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestToastStackTheme, KEST_TOAST_STACK_THEME_FIELDS)

const KestWidgetBuilder &kestToastStackCloseIcon() {
  // The static is created on the first call; making a builder per call would give themes separate
  // objects to compare.
  static const KestWidgetBuilder builder =
      makeWidgetBuilder([](QWidget *) -> QWidget * { return nullptr; });
  return builder;
}

KestToastStackTheme::Ptr KestDefaultThemeVariant::toastStackTheme() const {
  return KestToastStackTheme::create({
      .alignment = alignment::bottomRight,
      .padding = spacing.all(4),
      .gap = 8,
      .collapsedOffset = 16,
      .scaleFactor = 0.05,
      .animationDuration = std::chrono::milliseconds(300),
      .animationCurve = curves::easeOutCubic,
  });
}

} // namespace kest
