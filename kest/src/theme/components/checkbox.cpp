/*
 * Builds the checkbox defaults for two variants. The base variant fills in the whole theme; the
 * other takes that result and merges new box decorations over it, so size, fills, duration and
 * paddings have one source. In both, the unchecked and checked boxes differ only in border colour.
 */
#include "kest/src/theme/components/checkbox.h"

#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestCheckboxTheme, KEST_CHECKBOX_THEME_FIELDS)

KestCheckboxTheme::Ptr KestDefaultThemeVariant::checkboxTheme() const {
  auto box = [](Color color) {
    return KestDecoration::create(
        {.border = KestBorder::all(
             {.color = color, .radius = BorderRadius::circular(4), .width = 1}),
         .shadows = kestNoShadows()});
  };
  return KestCheckboxTheme::create({
      .color = colorScheme->primary(),
      .uncheckedColor = uncheckedControlFill(),
      .size = 16,
      .duration = std::chrono::milliseconds(100),
      .decoration = box(colorScheme->input()),
      .checkedDecoration = box(colorScheme->primary()),
      .labelPadding = EdgeInsets::directional(8, 0, 0, 0),
      .checkboxPadding = EdgeInsets::fromLTRB(0, 1, 0, 0),
  });
}

KestCheckboxTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::checkboxTheme() const {
  // Unlike the base lambda, this one captures this, because focusReserve is a member. It receives
  // the same 1 as the border width, while the focused border is 2 wide.
  auto box = [this](Color color) {
    return KestDecoration::create({
        .border = KestBorder::all({.color = color,
                                   .padding = focusReserve(1),
                                   .radius = BorderRadius::circular(4),
                                   .width = 1}),
        .focusedBorder = KestBorder::all({.width = 2}),
        .shadows = kestNoShadows(),
    });
  };
  // The base class must be named in this call; a plain checkboxTheme() would call this override
  // again without end.
  return KestDefaultThemeVariant::checkboxTheme()->merge(KestCheckboxTheme::create({
      .decoration = box(colorScheme->input()),
      .checkedDecoration = box(colorScheme->primary()),
  }));
}

} // namespace kest
