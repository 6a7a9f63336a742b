/*
 * Declares the calendar's theme record, which mixes looks with behaviour: next to sizes, paddings
 * and text styles it holds switches such as showOutsideDays and allowDeselection, and the weekday
 * setting weekStartsOn. Days are not styled in full here. Each day state names a
 * KestButtonVariant, and the record adds a shared size, radius, padding and decoration plus text
 * styles for some states. A change to a button variant can therefore change the calendar as well.
 * The default theme in calendar.cpp fills in the whole list, while its override sets only two
 * fields and relies on merge.
 */
#pragma once

#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/utils/theme_contract.h"

#include <QString>

namespace kest {

// A month calendar: frame, header with navigation and selectors, weekday row,
// week numbers and the grid of day buttons (kit buttons of a variant chosen
// by the day's state).
#define KEST_CALENDAR_THEME_FIELDS(F)                                                          \
  F(bool, hideNavigation, step)                                                                \
  F(double, yearSelectorMinWidth, number)                                                      \
  F(double, monthSelectorMinWidth, number)                                                     \
  F(EdgeInsets, yearSelectorPadding, insets)                                                   \
  F(EdgeInsets, monthSelectorPadding, insets)                                                  \
  F(double, navigationButtonSize, number)                                                      \
  F(double, navigationButtonIconSize, number)                                                  \
  F(IconData, backButtonIcon, step)                                                            \
  F(IconData, forwardButtonIcon, step)                                                         \
  F(EdgeInsets, navigationButtonPadding, insets)                                               \
  F(double, navigationButtonDisabledOpacity, number)                                           \
  F(KestDecoration::Ptr, decoration, decoration)                                               \
  F(double, selectorSpacing, number)                                                           \
  F(double, headerGap, number)                                                                 \
  F(double, headerHeight, number)                                                              \
  F(EdgeInsets, headerPadding, insets)                                                         \
  F(double, captionGap, number)                                                                \
  F(TextStyle, headerTextStyle, textStyle)                                                     \
  F(EdgeInsets, weekdaysPadding, insets)                                                       \
  F(TextStyle, weekdaysTextStyle, textStyle)                                                   \
  F(TextAlign, weekdaysTextAlign, step)                                                        \
  F(QString, weekNumbersHeaderText, step)                                                      \
  F(TextStyle, weekNumbersHeaderTextStyle, textStyle)                                          \
  F(TextStyle, weekNumbersTextStyle, textStyle)                                                \
  F(double, dayButtonSize, number)                                                             \
  F(BorderRadius, dayButtonRadius, radii)                                                      \
  F(double, spacingBetweenMonths, number)                                                      \
  F(double, dayButtonOutsideMonthOpacity, number)                                              \
  F(EdgeInsets, dayButtonPadding, insets)                                                      \
  F(KestDecoration::Ptr, dayButtonDecoration, decoration)                                      \
  F(TextStyle, selectedDayButtonTextStyle, textStyle)                                          \
  F(TextStyle, insideRangeDayButtonTextStyle, textStyle)                                       \
  F(TextStyle, dayButtonTextStyle, textStyle)                                                  \
  F(KestButtonVariant, dayButtonVariant, step)                                                 \
  F(KestButtonVariant, selectedDayButtonVariant, step)                                         \
  F(KestButtonVariant, insideRangeDayButtonVariant, step)                                      \
  F(KestButtonVariant, todayButtonVariant, step)                                               \
  F(double, gridMainAxisSpacing, number)                                                       \
  F(double, gridCrossAxisSpacing, number)                                                      \
  F(TextStyle, dayButtonOutsideMonthTextStyle, textStyle)                                      \
  F(KestButtonVariant, dayButtonOutsideMonthVariant, step)                                     \
  F(KestButtonVariant, alternateDayButtonVariant, step)                                        \
  F(bool, hideWeekdayNames, step)                                                              \
  F(bool, showOutsideDays, step)                                                               \
  F(bool, showWeekNumbers, step)                                                               \
  F(int, weekStartsOn, step)                                                                   \
  F(bool, fixedWeeks, step)                                                                    \
  F(bool, allowDeselection, step)
// Today and alternate days have a variant but no text style of their own in the list, unlike
// plain, selected, in-range and outside-month days. Days outside the month also have an opacity,
// 0.5 by default, besides their text style. The switches are tagged step, whereas the button
// theme's expands is tagged fixed. Partial records must stay possible: the override in
// calendar.cpp depends on an unset field being different from one set to zero or false. A new
// field goes into the default initialiser at the same position as in the list, since designated
// initialisers follow declaration order.
KEST_THEME(KestCalendarTheme, KEST_CALENDAR_THEME_FIELDS)

} // namespace kest
