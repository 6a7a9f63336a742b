// Calendar, date-picker and time-picker themes.
#include "kest/src/theme/components/calendar.h"
#include "kest/src/theme/components/date_picker.h"
#include "kest/src/theme/components/time_picker.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

namespace kest {
namespace {

class CalendarPickersTest : public testing::TestWithParam<test::VariantCase> {};

// The values that depend on the case are the two selector widths; the rest is expected alike under
// each variant, which the comparison with the other variant confirms as a whole.
TEST_P(CalendarPickersTest, CalendarDefaults) {
  auto variant = GetParam().variant();
  auto calendar = variant->calendarTheme();
  EXPECT_EQ(calendar->decoration->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(calendar->decoration->border->padding, EdgeInsets::all(8));
  EXPECT_EQ(calendar->dayButtonRadius, BorderRadius::circular(8));
  const KestBorder &ring = *calendar->dayButtonDecoration->secondaryFocusedBorder;
  // The day button's radius of 8 plus the ring's offset of 2.
  EXPECT_EQ(ring.radius, BorderRadius::circular(10));
  EXPECT_EQ(ring.offset, 2);
  EXPECT_EQ(ring.top->color, variant->colorScheme->ring().withOpacity(0.5));
  EXPECT_EQ(calendar->weekdaysTextStyle->fontSize, 12.8);
  EXPECT_EQ(calendar->weekdaysTextAlign, TextAlign::center);
  EXPECT_EQ(calendar->weekStartsOn, 1);
  EXPECT_EQ(calendar->todayButtonVariant, KestButtonVariant::secondary);
  EXPECT_EQ(calendar->backButtonIcon, IconData{0xE06E});
  const bool nsb = GetParam().noSecondaryBorder;
  EXPECT_EQ(calendar->yearSelectorMinWidth, nsb ? 100 : 64);
  EXPECT_EQ(calendar->monthSelectorMinWidth, nsb ? 130 : 64);

  // The variants differ in the selector widths only.
  auto other = GetParam().otherVariant()->calendarTheme();
  // Taking over the two widths from this variant must make the themes equal, so a further
  // difference in any compared field would show up here.
  EXPECT_EQ(*other->copyWith({.yearSelectorMinWidth = calendar->yearSelectorMinWidth,
                              .monthSelectorMinWidth = calendar->monthSelectorMinWidth}),
            *calendar);

  // The override sets only the weight. The style is merged into the existing one, so the font size
  // and the other text settings remain.
  auto bold = calendar->merge(
      KestCalendarTheme::create({.weekdaysTextStyle = TextStyle{.fontWeight = FontWeight::w700}}));
  EXPECT_EQ(bold->weekdaysTextStyle,
            calendar->weekdaysTextStyle->copyWith({.fontWeight = FontWeight::w700}));

  auto renamed = calendar->copyWith({.weekNumbersHeaderText = QStringLiteral("Wk")});
  // Text cannot be blended, so it switches over as a whole: at 0.5 the second theme's text is
  // already used, at 0.4 still the first's "#".
  EXPECT_EQ(KestCalendarTheme::lerp(calendar, renamed, 0.5)->weekNumbersHeaderText,
            QStringLiteral("Wk"));
  EXPECT_EQ(KestCalendarTheme::lerp(calendar, renamed, 0.4)->weekNumbersHeaderText,
            QStringLiteral("#"));
}

TEST_P(CalendarPickersTest, TimePickerDefaults) {
  auto variant = GetParam().variant();
  auto picker = variant->timePickerTheme();
  const bool nsb = GetParam().noSecondaryBorder;
  // Unlike the calendar, the picker's own spacing and field height follow the variant: 4 and 44
  // without the secondary border, 8 and 32 with it.
  EXPECT_EQ(picker->spacing, nsb ? 4 : 8);
  EXPECT_EQ(picker->fieldHeight, nsb ? 44 : 32);
  EXPECT_EQ(picker->fieldDecoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(picker->fieldDecoration->border->padding,
            nsb ? std::optional(EdgeInsets::all(1)) : std::nullopt);
  EXPECT_EQ(picker->labelStyle->fontSize, 12);
  // The period decoration exists only without the secondary border. In the other variant it is
  // null, so its borders may be looked into only inside this branch.
  if (nsb) {
    EXPECT_EQ(picker->periodDecoration->border->radius, BorderRadius::circular(8));
    EXPECT_EQ(picker->periodDecoration->focusedBorder->radius, BorderRadius::circular(8));
    EXPECT_EQ(picker->periodDecoration->focusedBorder->padding, EdgeInsets::symmetric(1, 0));
  } else {
    EXPECT_EQ(picker->periodDecoration, nullptr);
  }
  auto bold = picker->merge(
      KestTimePickerTheme::create({.labelStyle = TextStyle{.fontWeight = FontWeight::w600}}));
  // The default label is the small text style at size 12; after the merge only the weight is new.
  EXPECT_EQ(bold->labelStyle,
            variant->textTheme->small().copyWith({.fontSize = 12, .fontWeight = FontWeight::w600}));
}

KEST_INSTANTIATE_VARIANT_CASES(CalendarPickersTest);

// Blends the two variants on the same light colours, so what differs comes from the variant flag
// alone.
TEST(CalendarPickersTest, LerpBetweenTheVariants) {
  auto plain = test::makeVariant(test::lightColors(), false);
  auto nsb = test::makeVariant(test::lightColors(), true);
  auto calendar = KestCalendarTheme::lerp(plain->calendarTheme(), nsb->calendarTheme(), 0.5);
  // Halfway between 64 and 100; the month selector gives (64 + 130) / 2 = 97.
  EXPECT_EQ(calendar->yearSelectorMinWidth, 82);
  EXPECT_EQ(calendar->monthSelectorMinWidth, 97);
  EXPECT_EQ(calendar->dayButtonVariant, KestButtonVariant::ghost);
  EXPECT_EQ(calendar->showOutsideDays, true);

  auto picker = KestTimePickerTheme::lerp(plain->timePickerTheme(), nsb->timePickerTheme(), 0.5);
  // Halfway between 8 and 4, and the field height between 32 and 44.
  EXPECT_EQ(picker->spacing, 6);
  EXPECT_EQ(picker->fieldHeight, 38);
  EXPECT_EQ(picker->gap, 3);
  EXPECT_EQ(picker->fieldWidth, 49);
  EXPECT_EQ(picker->axis, Axis::horizontal);
  EXPECT_EQ(picker->jumpToNextField, true);
}

TEST(CalendarPickersTest, DatePickerConstant) {
  const auto &picker = kestDatePickerThemeDefault();
  EXPECT_EQ(picker->width, 276);
  EXPECT_EQ(picker->buttonVariant, KestButtonVariant::outline);
  EXPECT_EQ(picker->icon, IconData{0xE063});
  auto framed = KestDecoration::create({.border = KestBorder::all({.width = 1})});
  // Merging normally fills in fields, yet here the result is the picker's decoration itself, and
  // the frame of width 1 is dropped. A calendar placed in the picker thus loses its own frame.
  EXPECT_EQ(framed->merge(picker->calendarDecoration), picker->calendarDecoration);
  for (const auto &border :
       {picker->calendarDecoration->border, picker->calendarDecoration->focusedBorder,
        picker->calendarDecoration->secondaryFocusedBorder,
        picker->calendarDecoration->secondaryErrorBorder}) {
    // With canMerge false, merging this border onto another replaces that one outright, which is
    // how an empty border can take a frame away; a mergeable one would leave the width of 1 in
    // place.
    EXPECT_FALSE(border->canMerge);
    EXPECT_FALSE(border->hasBorder());
    EXPECT_EQ(KestBorder::all({.width = 1})->merge(border), border);
  }
}

} // namespace
} // namespace kest
