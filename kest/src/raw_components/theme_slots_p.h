#pragma once

// The theme-data slots the layout primitives read, in one place while the
// theme data grows its slots.

#include "kest/src/theme/breakpoints.h"
#include "kest/src/theme/components/separator.h"
#include "kest/src/theme/data.h"
#include "kest/src/theme/decoration.h"

namespace kest::detail {

inline KestDecoration::Ptr themeDecoration(const KestThemeData &) { return nullptr; }
inline double themeDisabledOpacity(const KestThemeData &) { return 0.5; }
inline KestSeparatorTheme::Ptr themeSeparator(const KestThemeData &theme) {
  return KestSeparatorTheme::create({.color = theme.colorScheme()->border(), .thickness = 1});
}
inline KestBreakpoints::Ptr themeBreakpoints(const KestThemeData &) {
  static const auto defaults = KestBreakpoints::create();
  return defaults;
}

} // namespace kest::detail
