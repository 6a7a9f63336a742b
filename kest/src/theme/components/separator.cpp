/*
 * Builds the separator theme: a line of thickness 1 in the scheme's border colour.
 */
#include "kest/src/theme/components/separator.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestSeparatorTheme, KEST_SEPARATOR_THEME_FIELDS)

KestSeparatorTheme::Ptr KestDefaultThemeVariant::separatorTheme() const {
  // The margins come from the variant's spacing member, not from EdgeInsets constants, so they
  // depend on it.
  return KestSeparatorTheme::create({
      .color = colorScheme->border(),
      .thickness = 1,
      .horizontalMargin = spacing.symmetric({.horizontal = 4}),
      .verticalMargin = spacing.symmetric({.vertical = 4}),
  });
}

} // namespace kest
