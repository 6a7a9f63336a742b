/*
 * Replaces the outer focus ring with space and borders inside the control: frames gain padding,
 * and the control decoration carries a border of constant width.
 */
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

std::shared_ptr<const KestDefaultThemeNoSecondaryBorderVariant>
KestDefaultThemeNoSecondaryBorderVariant::create(KestThemeVariantInputs inputs) {
  return std::make_shared<const KestDefaultThemeNoSecondaryBorderVariant>(std::move(inputs));
}

std::optional<EdgeInsets> KestDefaultThemeNoSecondaryBorderVariant::focusReserve(double w) const {
  if (w >= 2)
    return std::nullopt;
  // Divided by the step because spacing.all takes a number of steps: width 1 leaves 1 on each
  // side, or 1 / step steps.
  return spacing.all((2 - w) / spacing.step);
}

KestBorder::Ptr KestDefaultThemeNoSecondaryBorderVariant::fieldBorder() const {
  return KestDefaultThemeVariant::fieldBorder()->copyWith({.padding = focusReserve(1)});
}

KestBorder::Ptr KestDefaultThemeNoSecondaryBorderVariant::textareaBorder() const {
  return KestDefaultThemeVariant::textareaBorder()->copyWith({.padding = focusReserve(1)});
}

KestDecoration::Ptr KestDefaultThemeNoSecondaryBorderVariant::decorationTheme() const {
  // Both borders are 2 wide, so focus changes the colour without shifting the content.
  return KestDefaultThemeVariant::decorationTheme()->copyWith({
      .border = KestBorder::all({.color = kTransparent, .width = 2}),
      .focusedBorder = KestBorder::all({.color = colorScheme->ring(), .radius = radius, .width = 2}),
  });
}

} // namespace kest
