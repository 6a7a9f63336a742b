/*
 * Builds the default skeleton theme from one scheme colour at two strengths.
 */
#include "kest/src/theme/components/skeleton.h"

#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestSkeletonTheme, KEST_SKELETON_THEME_FIELDS)

KestSkeletonTheme::Ptr KestDefaultThemeVariant::skeletonTheme() const {
  // Both colours start from muted(), so changing that scheme colour moves both ends of the pulse
  // together.
  return KestSkeletonTheme::create({
      .color1 = colorScheme->muted(),
      .color2 = colorScheme->muted().withOpacity(0.4),
      .radius = radius,
      .duration = std::chrono::milliseconds(1500),
      .curve = curves::easeInOut,
      .animate = true,
  });
}

} // namespace kest
