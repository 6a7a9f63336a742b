// One record per case: KIND_CHECK_MATCHING must compile, every other case
// names a field whose type is not its kind's and must not.
#include "kest/src/utils/border.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/theme_contract.h"

namespace kest {

// Each entry gives type, name and kind in that order. This one makes a valid theme for the
// `nested` fields of the cases below.
#define NESTED_FIELDS(F) F(double, height, number)
// Compiled in every case, so it has to be correct by itself: an error here would make the cases
// that must not compile fail for a reason other than their mismatched field.
KEST_THEME(NestedTheme, NESTED_FIELDS)
KEST_THEME_DEFINE(NestedTheme, NESTED_FIELDS)

#if defined(KIND_CHECK_MATCHING)
#define CHECK_FIELDS(F)                                                                        \
  F(Color, color, colour)                                                                      \
  F(EdgeInsets, padding, insets)                                                               \
  F(KestBorder::Ptr, border, border)                                                           \
  F(NestedTheme::Ptr, nested, theme)                                                           \
  F(bool, flag, step)
#elif defined(KIND_CHECK_COLOUR_AS_INSETS)
#define CHECK_FIELDS(F) F(Color, padding, insets)
#elif defined(KIND_CHECK_BORDER_AS_THEME)
#define CHECK_FIELDS(F) F(KestBorder::Ptr, border, theme)
#elif defined(KIND_CHECK_THEME_AS_OWN)
#define CHECK_FIELDS(F) F(NestedTheme::Ptr, nested, own)
#endif

KEST_THEME(CheckTheme, CHECK_FIELDS)
KEST_THEME_DEFINE(CheckTheme, CHECK_FIELDS)

} // namespace kest
