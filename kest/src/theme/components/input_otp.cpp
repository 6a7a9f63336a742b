/*
 * Builds the theme of the code slots, then adapts it for the variant without the secondary border.
 * The second method takes the first one's result, adds padding to its border and merges the
 * changed decoration back over it.
 */
#include "kest/src/theme/components/input_otp.h"

#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestInputOTPTheme, KEST_INPUT_OTP_THEME_FIELDS)

KestInputOTPTheme::Ptr KestDefaultThemeVariant::inputOTPTheme() const {
  // A slot draws only its top, right and bottom sides, so two touching slots have one line of
  // width 1 between them, not two.
  const KestBorderSide side{colorScheme->input(), 1, std::nullopt};
  const BorderRadius lg = radii().lg();
  return KestInputOTPTheme::create({
      .style = textTheme->muted().copyWith(
          {.color = colorScheme->foreground(), .fontFamily = kKestMonoFontFamily}),
      .width = 32,
      .height = 32,
      .decoration = KestDecoration::create({
          .border = KestBorder::create({.top = side, .right = side, .bottom = side}),
          .focusedBorder = KestBorder::all({.color = colorScheme->ring(), .width = 1}),
          .secondaryFocusedBorder = KestBorder::all(
              {.color = colorScheme->ring().withOpacity(0.5), .offset = 3, .width = 3}),
      }),
      .firstRadius = BorderRadius::only(lg.topLeft, {}, lg.bottomLeft, {}),
      .lastRadius = BorderRadius::only({}, lg.topRight, {}, lg.bottomRight),
      .singleRadius = lg,
      .middleRadius = BorderRadius::zero(),
  });
}

KestInputOTPTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::inputOTPTheme() const {
  // The class name in the call is needed: a plain inputOTPTheme() would call this override again
  // without end.
  auto base = KestDefaultThemeVariant::inputOTPTheme();
  const auto &border = base->decoration->border;
  auto decoration = base->decoration->copyWith(
      {.border = border ? border->copyWith({.padding = focusReserve(1)}) : nullptr});
  return base->merge(KestInputOTPTheme::create({.decoration = decoration}));
}

} // namespace kest
