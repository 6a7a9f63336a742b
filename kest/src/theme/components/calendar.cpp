/*
 * Builds the complete calendar theme from the current scheme and text theme, and a variant of it
 * with wider month and year selectors. The default method fills in every field of the record. The
 * variant without secondary borders calls it and merges a two-field override on top, so later
 * changes to the default reach both.
 */
#include "kest/src/theme/components/calendar.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestCalendarTheme, KEST_CALENDAR_THEME_FIELDS)

namespace {

// Wider selectors, the one difference without secondary borders.
const KestCalendarTheme::Ptr &noSecondaryBorderOverride() {
  // Built once on first use and then shared. That works because it holds plain numbers and nothing
  // from a colour scheme, unlike the main theme, which is built anew on each call.
  static const KestCalendarTheme::Ptr theme =
      KestCalendarTheme::create({.yearSelectorMinWidth = 100, .monthSelectorMinWidth = 130});
  return theme;
}

} // namespace

KestCalendarTheme::Ptr KestDefaultThemeVariant::calendarTheme() const {
  const TextStyle small = textTheme->small(), muted = textTheme->muted();
  // Changes just the font size, so the muted style's colour stays. The weekday names, the week
  // numbers and their header share this caption style.
  const TextStyle caption = muted.copyWith({.fontSize = 12.8});
  const EdgeInsets selectorPadding = EdgeInsets::symmetric(8, 0);
  // Days differ mainly by button variant: ghost for plain days, primary for the selected one,
  // secondary inside a range and for today. The text styles have to match, hence primaryForeground
  // on the selected day. The range style overrides the colour but keeps the weight of the small
  // style, while plain and selected days force w400. The day's focus ring has offset 2 and a
  // radius grown by the same 2.
  return KestCalendarTheme::create({
      .hideNavigation = false,
      .yearSelectorMinWidth = 64,
      .monthSelectorMinWidth = 64,
      .yearSelectorPadding = selectorPadding,
      .monthSelectorPadding = selectorPadding,
      .navigationButtonSize = 28,
      .navigationButtonIconSize = 16,
      .backButtonIcon = IconData{0xE06E},
      .forwardButtonIcon = IconData{0xE06F},
      .navigationButtonPadding = EdgeInsets::zero(),
      .navigationButtonDisabledOpacity = 0.5,
      .decoration = KestDecoration::create({.border = KestBorder::all({
                                                .color = colorScheme->border(),
                                                .padding = EdgeInsets::all(8),
                                                .radius = itemRadius(),
                                                .width = 1,
                                            })}),
      .selectorSpacing = 16,
      .headerGap = 16,
      .headerHeight = 28,
      .headerPadding = EdgeInsets::fromLTRB(0, 0, 0, 16),
      .captionGap = 6,
      .headerTextStyle = kRole14Medium.apply(small),
      .weekdaysPadding = EdgeInsets::fromLTRB(0, 0, 0, 8),
      .weekdaysTextStyle = caption,
      .weekdaysTextAlign = TextAlign::center,
      .weekNumbersHeaderText = QStringLiteral("#"),
      .weekNumbersHeaderTextStyle = caption,
      .weekNumbersTextStyle = caption,
      .dayButtonSize = 28,
      .dayButtonRadius = itemRadius(),
      .spacingBetweenMonths = 24,
      .dayButtonOutsideMonthOpacity = 0.5,
      .dayButtonPadding = EdgeInsets::zero(),
      .dayButtonDecoration = KestDecoration::create(
          {.secondaryFocusedBorder = KestBorder::all({.color = colorScheme->ring().withOpacity(0.5),
                                                      .offset = 2,
                                                      .radius = addedToCorners(itemRadius(), 2),
                                                      .width = 2})}),
      .selectedDayButtonTextStyle = small.copyWith(
          {.color = colorScheme->primaryForeground(), .fontWeight = FontWeight::w400}),
      .insideRangeDayButtonTextStyle = small.copyWith({.color = colorScheme->foreground()}),
      .dayButtonTextStyle =
          small.copyWith({.color = colorScheme->foreground(), .fontWeight = FontWeight::w400}),
      .dayButtonVariant = KestButtonVariant::ghost,
      .selectedDayButtonVariant = KestButtonVariant::primary,
      .insideRangeDayButtonVariant = KestButtonVariant::secondary,
      .todayButtonVariant = KestButtonVariant::secondary,
      .gridMainAxisSpacing = 8,
      .gridCrossAxisSpacing = 0,
      .dayButtonOutsideMonthTextStyle = muted,
      .dayButtonOutsideMonthVariant = KestButtonVariant::ghost,
      .alternateDayButtonVariant = KestButtonVariant::secondary,
      .hideWeekdayNames = false,
      .showOutsideDays = true,
      .showWeekNumbers = false,
      .weekStartsOn = 1,
      .fixedWeeks = false,
      .allowDeselection = false,
  });
}

KestCalendarTheme::Ptr KestDefaultThemeNoSecondaryBorderVariant::calendarTheme() const {
  // The override's values replace the defaults, 64 becoming 100 for the year and 130 for the
  // month, and fields it leaves unset keep the default, such as a dayButtonSize of 28.
  return KestDefaultThemeVariant::calendarTheme()->merge(noSecondaryBorderOverride());
}

} // namespace kest
