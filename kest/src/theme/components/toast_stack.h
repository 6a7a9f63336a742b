#pragma once

#include "kest/src/utils/curves.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/theme_contract.h"
#include "kest/src/utils/widget_builder.h"

namespace kest {

// The stacked-toast host, which lays toasts out as a stack that expands on
// hover.
#define KEST_TOAST_STACK_THEME_FIELDS(F)                                                       \
  F(Alignment, alignment, alignment)                                                           \
  F(EdgeInsets, padding, insets)                                                               \
  F(double, gap, number)                                                                       \
  F(double, collapsedOffset, number)                                                           \
  F(double, scaleFactor, number)                                                               \
  F(Duration, animationDuration, duration)                                                     \
  F(Curve, animationCurve, step)
KEST_THEME(KestToastStackTheme, KEST_TOAST_STACK_THEME_FIELDS)

// The close button of stacked toasts: an empty element taking no room (it
// builds no widget). One shared builder, so the themes that hold it compare
// equal.
const KestWidgetBuilder &kestToastStackCloseIcon();

} // namespace kest
