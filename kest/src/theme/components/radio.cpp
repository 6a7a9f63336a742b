/*
 * Builds the radio theme in two steps. The default variant makes an unchecked and a checked
 * circular decoration around a shared focus ring. The other variant takes that result, adds border
 * padding and a focused border to both decorations and merges them back.
 */
#include "kest/src/theme/components/radio.h"

#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestRadioTheme, KEST_RADIO_THEME_FIELDS)

KestRadioTheme::Ptr KestDefaultThemeVariant::radioTheme() const {
  // One circular ring serves both decorations.
  const KestBorder::Ptr ring = KestBorder::all({.color = colorScheme->ring().withOpacity(0.5),
                                                .offset = 3,
                                                .radius = BorderRadius::circular(9999),
                                                .width = 3});
  // This holds ring by reference, so it must not outlive the method. The two decorations it makes
  // differ only in border and fill colour.
  auto circle = [&ring](Color border, Color fill) {
    return KestDecoration::create({.border = KestBorder::all({.color = border, .width = 1}),
                                   .secondaryFocusedBorder = ring,
                                   .color = fill,
                                   .shape = BoxShape::circle});
  };
  // The dot is half the control's size: 8 in 16 leaves 4 on each side when centred. runSpacing
  // stays unset.
  return KestRadioTheme::create({
      .color = colorScheme->primaryForeground(),
      .size = 16,
      .duration = std::chrono::milliseconds(100),
      .decoration = circle(colorScheme->input(), uncheckedControlFill()),
      .checkedDecoration = circle(colorScheme->primary(), colorScheme->primary()),
      .labelPadding = EdgeInsets::directional(8, 0, 0, 0),
      .circleSize = 8,
      .axis = Axis::vertical,
      .spacing = 4,
      .alignment = WrapAlignment::start,
      .runAlignment = WrapAlignment::start,
      .crossAxisAlignment = WrapCrossAlignment::start,
      .radioPadding = EdgeInsets::fromLTRB(0, 1, 0, 0),
  });
}

KestRadioTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::radioTheme() const {
  auto base = KestDefaultThemeVariant::radioTheme();
  // The fallback covers a base theme without a circleSize and repeats the default of 8, so change
  // the two together.
  const double r = base->circleSize.value_or(8);
  // Room for the missing ring inside the border, and a 2-wide focused
  // border around the dot's circle.
  auto adapt = [&](const KestDecoration::Ptr &decoration) {
    // A missing decoration, or one without a border, gives a null border here instead of a null
    // dereference.
    KestBorder::Ptr border = decoration && decoration->border
                                 ? decoration->border->copyWith({.padding = focusReserve(1)})
                                 : nullptr;
    // With a circleSize of 8 the radius is 8 + 8 / 2 = 12. No colour is set for this border here.
    KestBorder::Ptr focused =
        KestBorder::all({.radius = BorderRadius::circular(r + r / 2), .width = 2});
    // An empty decoration stands in for a missing one, because copyWith needs an object to work
    // on.
    const KestDecoration::Ptr start = decoration ? decoration : KestDecoration::create();
    return start->copyWith({.border = border, .focusedBorder = focused});
  };
  return base->merge(KestRadioTheme::create(
      {.decoration = adapt(base->decoration), .checkedDecoration = adapt(base->checkedDecoration)}));
}

} // namespace kest
