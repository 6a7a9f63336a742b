#pragma once

#include "kest/src/utils/curves.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// A single region that opens and closes.
#define KEST_COLLAPSIBLE_THEME_FIELDS(F)                                                       \
  F(Duration, duration, duration)                                                              \
  F(Curve, curve, step)                                                                        \
  F(CrossAxisAlignment, crossAxisAlignment, step)
KEST_THEME(KestCollapsibleTheme, KEST_COLLAPSIBLE_THEME_FIELDS)

// The kit's one collapsible default (200 ms, ease in-out, stretched across),
// the same for every variant; the theme data merges onto it.
const KestCollapsibleTheme::Ptr &kestCollapsibleThemeDefault();

} // namespace kest
