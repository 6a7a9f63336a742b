/*
 * Builds the time picker theme for two variants. The base variant sets the wrapping layout, the
 * field sizes and the text styles; the other merges tighter gaps, larger fields and a bordered
 * period decoration onto that result.
 */
#include "kest/src/theme/components/time_picker.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestTimePickerTheme, KEST_TIME_PICKER_THEME_FIELDS)

KestTimePickerTheme::Ptr KestDefaultThemeVariant::timePickerTheme() const {
  const TextStyle text = kRole14.apply(textTheme->muted());
  // The value and placeholder styles share one text style and differ only in the foreground colour
  // set on the value. periodDecoration is left out here.
  return KestTimePickerTheme::create({
      .axis = Axis::horizontal,
      .spacing = 8,
      .runSpacing = 4,
      .jumpToNextField = true,
      .alignment = WrapAlignment::center,
      .runAlignment = WrapAlignment::center,
      .crossAxisAlignment = WrapCrossAlignment::center,
      .fieldHeight = 32,
      .periodMinWidth = 65,
      .gap = 4,
      .style = text.copyWith({.color = colorScheme->foreground()}),
      .placeholderStyle = text,
      .labelStyle = textTheme->small().copyWith({.fontSize = 12}),
      .fieldWidth = 48,
      .fieldPadding = EdgeInsets::fromLTRB(10, 4, 10, 4),
      .fieldDecoration = KestDecoration::create(
          {.border = fieldBorder(), .color = fieldFillColor(), .shadows = kestNoShadows()}),
  });
}

KestTimePickerTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::timePickerTheme() const {
  // Only the differences are listed: spacing goes from 8 to 4, height from 32 to 44, gap from 4 to
  // 2 and width from 48 to 50. Both period borders are 2 wide, so focus changes the colour and
  // padding but not the line's thickness.
  return KestDefaultThemeVariant::timePickerTheme()->merge(KestTimePickerTheme::create({
      .spacing = 4,
      .fieldHeight = 44,
      .gap = 2,
      .fieldWidth = 50,
      .periodDecoration = KestDecoration::create({
          .border = KestBorder::all({.color = colorScheme->border(), .radius = radius, .width = 2}),
          .focusedBorder = KestBorder::all({.color = colorScheme->ring(),
                                            .padding = EdgeInsets::symmetric(1, 0),
                                            .radius = radius,
                                            .width = 2}),
      }),
  }));
}

} // namespace kest
