/*
 * Builds the progress theme with the primary colour over a muted background, at least 4 high and
 * with corners of radius 16.
 */
#include "kest/src/theme/components/progress.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestProgressTheme, KEST_PROGRESS_THEME_FIELDS)

KestProgressTheme::Ptr KestDefaultThemeVariant::progressTheme() const {
  return KestProgressTheme::create({
      .backgroundColor = colorScheme->muted(),
      .foregroundColor = colorScheme->primary(),
      .borderRadius = BorderRadius::circular(16),
      .minHeight = 4,
  });
}

} // namespace kest
