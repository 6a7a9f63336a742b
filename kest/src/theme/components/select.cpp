/*
 * Builds the select theme, in which the trigger and the option list each have their own
 * decoration. The variant without a secondary border starts from the whole default theme and
 * merges a new trigger border over it.
 */
#include "kest/src/theme/components/select.h"

#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestSelectTheme, KEST_SELECT_THEME_FIELDS)

KestSelectTheme::Ptr KestDefaultThemeVariant::selectTheme() const {
  // A zero reverse duration gives the list no closing time, unlike the popover theme's 150 ms.
  // maxWidth stays unset.
  return KestSelectTheme::create({
      .popoverReverseDuration = Duration::zero(),
      .decoration = KestDecoration::create(
          {.border = fieldBorder(), .color = fieldFillColor(), .shadows = kestNoShadows()}),
      .minWidth = 128,
      .maxHeight = 384,
      .minHeight = 32,
      .padding = EdgeInsets::fromLTRB(10, 0, 10, 0),
      .optionsPadding = EdgeInsets::all(4),
      .showScrollToTop = true,
      .showScrollToBottom = true,
      .anchor = KestAnchorAuto::below(),
      .searchPadding = EdgeInsets::all(7.5),
      .popoverDecoration = KestDecoration::create({
          .border = KestBorder::all(
              {.color = surfaceBorderColor(), .radius = radii().lg(), .width = 1}),
          .color = colorScheme->popover(),
          .shadows = kestMediumShadows(),
      }),
  });
}

KestSelectTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::selectTheme() const {
  // This border is written out in full, while the radio and code slot variants copy theirs from
  // the base. A new colour, radius or width in fieldBorder() therefore has to be repeated here.
  // Fill and shadows are not named and are left to the merge.
  return KestDefaultThemeVariant::selectTheme()->merge(KestSelectTheme::create({
      .decoration = KestDecoration::create({.border = KestBorder::all({
                                                .color = colorScheme->input(),
                                                .padding = focusReserve(1),
                                                .radius = radii().lg(),
                                                .width = 1,
                                            })}),
  }));
}

} // namespace kest
