/*
 * Builds the default variant's text input theme from the shared field border and fill, the same
 * helpers the select trigger uses, so the two look alike. Typed text and placeholder share one
 * muted style.
 */
#include "kest/src/theme/components/input.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestInputTheme, KEST_INPUT_THEME_FIELDS)

KestInputTheme::Ptr KestDefaultThemeVariant::inputTheme() const {
  const TextStyle text = kRole14.apply(textTheme->muted());
  // cursorWidth, cursorHeight and verticalGap stay unset, so code that reads them must handle a
  // missing number.
  return KestInputTheme::create({
      .decoration = KestDecoration::create(
          {.border = fieldBorder(), .color = fieldFillColor(), .shadows = kestNoShadows()}),
      .padding = EdgeInsets::fromLTRB(10, 4, 10, 4),
      .style = text,
      .placeholderStyle = text,
      .alignment = alignment::centerStart,
      .placeholderAlignment = alignment::centerStart,
      .inputPadding = EdgeInsets::zero(),
      .gap = 8,
      .constraints = BoxConstraints{.minHeight = 32},
  });
}

} // namespace kest
