/*
 * Supplies the accordion's default look: list text for the titles, and an indicator that turns on
 * the same steep curve as the sections. The icon effect is built once and reused whenever a
 * variant asks for the theme.
 */
#include "kest/src/theme/components/accordion.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestAccordionTheme, KEST_ACCORDION_THEME_FIELDS)

namespace {

constexpr Curve kAccordionCurve = Curve::cubic(0.87, 0, 0.13, 1);

// Half a turn of the indicator.
const EffectList &accordionIconEffects() {
  // The curve and the 300 ms match the theme's own curve and duration below, so the icon and the
  // section finish together; change both places at once.
  static const EffectList effects = makeEffects({Effect::rotate(0, 0.5)
                                                     .withDuration(std::chrono::milliseconds(300))
                                                     .withCurve(kAccordionCurve)});
  return effects;
}

} // namespace

KestAccordionTheme::Ptr KestDefaultThemeVariant::accordionTheme() const {
  return KestAccordionTheme::create({
      .iconData = IconData{0xE06D},
      .iconEffects = accordionIconEffects(),
      .padding = spacing.symmetric({.vertical = 4}),
      .titleStyle = kRole14Medium.apply(textTheme->list()),
      .curve = kAccordionCurve,
      .duration = std::chrono::milliseconds(300),
  });
}

} // namespace kest
