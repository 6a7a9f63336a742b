/*
 * Supplies the default variant's tooltip look and the definitions behind the tooltip theme record.
 * The theme is built afresh on each call from the variant's spacing, radius, colour scheme and
 * text theme. Its effects come from one list that all calls share.
 */
#include "kest/src/theme/components/tooltip.h"

#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestTooltipTheme, KEST_TOOLTIP_THEME_FIELDS)

using namespace std::chrono_literals;

namespace {

const EffectList &tooltipEffects() {
  // Built on the first call and kept for the life of the program.
  static const EffectList effects =
      makeEffects({Effect::fade(0, 1), Effect::scale(0.95, 1), Effect::move({0, 2}, {0, 0})});
  return effects;
}

} // namespace

// The scheme's colours are swapped: foreground fills the label and background colours its text.
// With a spacing step of 4 the padding is 3 x 4 = 12 horizontally and 1.5 x 4 = 6 vertically.
// waitDuration and longPressDuration are left unset.
KestTooltipTheme::Ptr KestDefaultThemeVariant::tooltipTheme() const {
  return KestTooltipTheme::create({
      .effects = tooltipEffects(),
      .anchor = KestAnchorAuto::above(),
      .padding = spacing.symmetric({.horizontal = 3, .vertical = 1.5}),
      .decoration = KestDecoration::create({
          .border = KestBorder::all({.radius = radius, .width = 0}),
          .color = colorScheme->foreground(),
      }),
      .hoverStrategies = KestHoverStrategies::tooltip(),
      .duration = 300ms,
      .reverseDuration = Duration::zero(),
      .textStyle = textTheme->muted().copyWith({.color = colorScheme->background(),
                                                .fontSize = 12,
                                                .fontWeight = FontWeight::w400,
                                                .height = 4.0 / 3.0}),
      .maxWidth = 320,
      .showArrow = true,
      .arrowSize = 10,
      .arrowRadius = 2,
  });
}

} // namespace kest
