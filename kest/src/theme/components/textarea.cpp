/*
 * Builds the default text area theme, taking its border, focus ring and fill from the variant's
 * shared helpers.
 */
#include "kest/src/theme/components/textarea.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestTextareaTheme, KEST_TEXTAREA_THEME_FIELDS)

KestTextareaTheme::Ptr KestDefaultThemeVariant::textareaTheme() const {
  // Used for both the typed text and the placeholder, so the two look the same by default;
  // restyling one means giving it a separate style.
  const TextStyle text = kRole14.apply(textTheme->muted());
  return KestTextareaTheme::create({
      .decoration = KestDecoration::create({.border = textareaBorder(),
                                            .secondaryFocusedBorder = ringFor(radii().lg()),
                                            .color = fieldFillColor()}),
      .padding = EdgeInsets::all(10),
      .style = text,
      .placeholderStyle = text,
      .inputPadding = EdgeInsets::zero(),
      .gap = 8,
      .minHeight = 80,
      .maxHeight = 500,
  });
}

} // namespace kest
