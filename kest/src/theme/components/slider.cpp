/*
 * Supplies the default slider theme, deriving the disabled track and thumb border colours from the
 * enabled ones.
 */
#include "kest/src/theme/components/slider.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestSliderTheme, KEST_SLIDER_THEME_FIELDS)

KestSliderTheme::Ptr KestDefaultThemeVariant::sliderTheme() const {
  const Color primary = colorScheme->primary();
  // The fill may be empty. inactiveTrackColor then stays empty too, while the disabled inactive
  // track falls back to muted(), so that it still has a colour to wash.
  const std::optional<Color> inactive = _fill(KestSurfaceFill::muted);
  return KestSliderTheme::create({
      .min = 0,
      .max = 1,
      .mouseCursor = MouseCursor::click,
      .disabledMouseCursor = MouseCursor::forbidden,
      .thumbColor = kWhite,
      .disabledThumbColor = kWhite,
      .thumbBorderColor = primary,
      .disabledThumbBorderColor = _wash(primary, 0.5),
      .activeTrackColor = primary,
      .inactiveTrackColor = inactive,
      .disabledActiveTrackColor = _wash(primary, 0.5),
      .disabledInactiveTrackColor = _wash(inactive.value_or(colorScheme->muted()), 0.5),
      .trackHeight = 4,
      .thumbRadius = 6,
  });
}

} // namespace kest
