// The theme data's factory, copy, interpolation and slot choice, over the
// real variants and component defaults.
#include "kest/src/theme/data.h"
#include "kest/src/theme/themes/default_theme_no_secondary_border_variant.h"
#include "tests/kest/src/theme/theme_fixtures.h"
#include "tests/kest/support/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace kest {
namespace {


// One parameter row: a palette together with the brightness that belongs to it. The name ends up
// in the test name, so it must be unique among the rows and use only characters valid there.
struct Scheme {
  const char *name;
  KestColorScheme::Colors colors;
  Brightness brightness;
  // GoogleTest finds this through argument-dependent lookup and prints the name in its output.
  // Without it a failure would show the raw bytes of the struct.
  friend void PrintTo(const Scheme &s, std::ostream *os) { *os << s.name; }
};

// Runs its tests once with the light palette and once with the dark one, so expectations are
// written against the parameter, not against fixed colours.
class ThemeDataTest : public ::testing::TestWithParam<Scheme> {
protected:
  // The smallest set of fields that KestThemeData::create accepts. The colour scheme is created
  // again on each call, so tests compare schemes by value.
  KestThemeData::Fields required() const {
    return {.colorScheme = KestColorScheme::create(GetParam().colors),
            .brightness = GetParam().brightness,
            .radius = BorderRadius::circular(8)};
  }
  // Lets a test name just the fields it is about. The three required ones are overwritten, so a
  // colour scheme, brightness or radius passed in here is lost; a test that needs another one
  // calls KestThemeData::create itself.
  KestThemeData::Ptr make(KestThemeData::Fields fields) const {
    const auto base = required();
    fields.colorScheme = base.colorScheme;
    fields.brightness = base.brightness;
    fields.radius = base.radius;
    return KestThemeData::create(fields);
  }
};

INSTANTIATE_TEST_SUITE_P(Schemes, ThemeDataTest,
                         ::testing::Values(Scheme{"light", test::lightColors(), Brightness::light},
                                           Scheme{"dark", test::darkColors(), Brightness::dark}),
                         [](const auto &info) { return std::string(info.param.name); });

// For a reference to a polymorphic object typeid gives the exact dynamic class. A dynamic_cast
// would also accept classes derived from it.
bool isNoSecondaryBorder(const KestThemeVariant &v) {
  return typeid(v) == typeid(KestDefaultThemeNoSecondaryBorderVariant);
}

TEST_P(ThemeDataTest, TheRequiredFieldsAloneGiveEveryDefault) {
  const auto t = KestThemeData::create(required());
  // A cast of a reference throws on a mismatch instead of giving null. The typeid check that
  // follows then rules out a derived class, which the cast alone would let through.
  const auto &variant = dynamic_cast<const KestDefaultThemeVariant &>(*t->variant());
  EXPECT_EQ(typeid(variant), typeid(KestDefaultThemeVariant));
  EXPECT_EQ(variant.radius, BorderRadius::circular(8));
  EXPECT_EQ(*variant.colorScheme, *required().colorScheme);
// A variant slot is dereferenced and compared by value, since the variant builds a new default on
// each call. A shared slot is compared directly with what its constant function returns. The
// slot's name is printed on failure, because the expanded checks share one line.
#define EXPECT_VARIANT_DEFAULT(X, Record, name) EXPECT_EQ(*t->name(), *variant.name()) << #name;
#define EXPECT_SHARED_DEFAULT(X, Record, name, constant) EXPECT_EQ(t->name(), constant()) << #name;
  // The slot list drives the checks, so a variant or shared slot added to it is covered here
  // without an edit. The decoration is checked by hand below, as its accessor and the variant's
  // method have different names and the macro takes only one.
  KEST_THEME_DATA_SLOTS(~, KEST_SLOTS_SKIP_FIELD, EXPECT_VARIANT_DEFAULT, EXPECT_SHARED_DEFAULT)
#undef EXPECT_VARIANT_DEFAULT
#undef EXPECT_SHARED_DEFAULT
  EXPECT_EQ(*t->decoration(), *variant.decorationTheme());
  EXPECT_EQ(*t->textTheme(), *KestTextTheme::create());
  EXPECT_EQ(t->disabledOpacity(), 0.5);
  EXPECT_FALSE(t->disableSecondaryBorder());
  EXPECT_EQ(*t->breakpoints(), KestBreakpoints());
  EXPECT_EQ(t->hoverStrategies(), KestHoverStrategies::defaults());
  EXPECT_EQ(t->radii(), KestRadii{BorderRadius::circular(8)});
}

TEST_P(ThemeDataTest, EachMissingRequiredFieldIsNamed) {
  struct Case {
    const char *field;
    void (*clear)(KestThemeData::Fields &);
  };
  // Each row clears a single field of an otherwise complete set, so the error can only be about
  // that field. The lambdas capture nothing, which lets them convert to plain function pointers.
  const Case cases[] = {
      {"colorScheme", [](KestThemeData::Fields &f) { f.colorScheme = nullptr; }},
      {"brightness", [](KestThemeData::Fields &f) { f.brightness.reset(); }},
      {"radius", [](KestThemeData::Fields &f) { f.radius.reset(); }},
  };
  for (const Case &c : cases) {
    auto fields = required();
    c.clear(fields);
    // The exception is caught by hand because its message has to be searched for the field name,
    // which a bare EXPECT_THROW does not do.
    try {
      KestThemeData::create(fields);
      // Reached only when create returns normally. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error without " << c.field;
    } catch (const std::invalid_argument &error) {
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
  }
}

TEST_P(ThemeDataTest, AGivenThemeIsMergedOntoTheDefault) {
  const auto t = make({.cardTheme = KestCardTheme::create({.padding = EdgeInsets::all(8)})});
  const auto &variant = *t->variant();
  EXPECT_EQ(t->cardTheme()->padding, EdgeInsets::all(8));
  // Only the padding was given; the other card fields have to come from the variant's default, not
  // be left unset.
  EXPECT_EQ(*t->cardTheme(), *variant.cardTheme()->copyWith({.padding = EdgeInsets::all(8)}));
  // Guards the checks above: if the default padding were already 8, they would pass even with the
  // given theme ignored.
  EXPECT_NE(*t->cardTheme(), *variant.cardTheme());
}

TEST_P(ThemeDataTest, TheVariantClassFollowsTheFlagOnlyWithoutAGivenVariant) {
  // No variant is given here, so the flag alone picks the class.
  const auto without = make({.disableSecondaryBorder = true});
  EXPECT_TRUE(isNoSecondaryBorder(*without->variant()));
  EXPECT_TRUE(without->disableSecondaryBorder());
  // The class's own defaults fill its overridden slots.
  EXPECT_EQ(*without->checkboxTheme(), *without->variant()->checkboxTheme());
  // Shows that the two classes really differ in this slot; otherwise the check above would say
  // nothing about which defaults were used.
  EXPECT_NE(*without->checkboxTheme(), *make({})->checkboxTheme());

  // The given variant wins over the flag. Its scheme and radius of 8 match the theme's own, so it
  // needs no rebuild and keeps its plain class.
  const auto given = make({.variant = KestDefaultThemeVariant::create(
                               {required().colorScheme, BorderRadius::circular(8)}),
                           .disableSecondaryBorder = true});
  EXPECT_EQ(typeid(*given->variant()), typeid(KestDefaultThemeVariant));

  // A variant of any other class that must be rebuilt loses its secondary
  // borders; one whose inputs match is kept, class and all.
  struct OtherVariant : KestDefaultThemeVariant {
    using KestDefaultThemeVariant::KestDefaultThemeVariant;
  };
  // A radius of 4 disagrees with the 8 that make() sets, which forces the rebuild. The second
  // variant below has 8 and so matches.
  const auto other = std::make_shared<const OtherVariant>(
      KestThemeVariantInputs{required().colorScheme, BorderRadius::circular(4)});
  EXPECT_TRUE(isNoSecondaryBorder(*make({.variant = other})->variant()));
  const auto matching = std::make_shared<const OtherVariant>(
      KestThemeVariantInputs{required().colorScheme, BorderRadius::circular(8)});
  // This compares pointers, so the very same object must be kept. Its scheme was created
  // separately, which means the inputs are matched by value.
  EXPECT_EQ(make({.variant = matching})->variant(), matching);
}

TEST_P(ThemeDataTest, AMatchingVariantIsKeptAndAChangedRadiusRebuildsItsClass) {
  for (bool noSecondary : {false, true}) {
    const auto first = make({.disableSecondaryBorder = noSecondary});
    // The flag is not passed again, so the class can only come from the variant handed over.
    const auto same = make({.variant = first->variant()});
    EXPECT_EQ(same->variant(), first->variant());

    // The fields are filled by hand because make() would set the radius back to 8, and no rebuild
    // would follow.
    auto fields = required();
    fields.variant = first->variant();
    fields.radius = BorderRadius::circular(4);
    const auto rounder = KestThemeData::create(fields);
    EXPECT_NE(rounder->variant(), first->variant());
    // Both standard classes survive a rebuild, unlike the derived class in the test before this
    // one.
    EXPECT_EQ(typeid(*rounder->variant()), typeid(*first->variant()));
    EXPECT_EQ(rounder->radii().md, BorderRadius::circular(4));
  }
}

// The first theme has a red button background. The copy gives only a blue foreground, so its
// background must be the variant's default again and not red, while the card theme, which the copy
// does not mention, keeps its padding of 8.
TEST_P(ThemeDataTest, CopyWithMergesOntoTheVariantDefaultNotTheOldValue) {
  const auto t = make({
      .primaryButtonTheme = KestButtonTheme::create({.backgroundColor = kRed}),
      .cardTheme = KestCardTheme::create({.padding = EdgeInsets::all(8)}),
  });
  const auto copy =
      t->copyWith({.primaryButtonTheme = KestButtonTheme::create({.foregroundColor = kBlue})});
  // The variant makes its default afresh: keep it alive.
  const auto fallback = t->variant()->primaryButtonTheme();
  EXPECT_EQ(copy->primaryButtonTheme()->foregroundColor, kBlue);
  EXPECT_EQ(copy->primaryButtonTheme()->backgroundColor, fallback->backgroundColor);
  // Makes sure the default is not red itself; the check above could not tell the two sources apart
  // if it were.
  EXPECT_NE(fallback->backgroundColor, kRed);
  EXPECT_EQ(*copy->cardTheme(), *t->cardTheme());
  // Scheme and radius are unchanged by the copy, so the variant object is shared, not rebuilt.
  EXPECT_EQ(copy->variant(), t->variant());
}

TEST_P(ThemeDataTest, ACopyOrInterpolationKeepsSayingItHasNoSecondaryBorders) {
  for (bool noSecondary : {false, true}) {
    const auto t = make({.disableSecondaryBorder = noSecondary});
    const auto copy = t->copyWith({});
    EXPECT_EQ(*copy, *t) << noSecondary;
    EXPECT_EQ(copy->disableSecondaryBorder(), noSecondary);
    // The different opacity gives lerp two ends that are not equal, so the midpoint has to be
    // worked out. Both ends carry the same flag, hence the result must too.
    const auto other = make({.disabledOpacity = 0.3, .disableSecondaryBorder = noSecondary});
    const auto half = KestThemeData::lerp(t, other, 0.5);
    EXPECT_EQ(half->disableSecondaryBorder(), noSecondary);
    EXPECT_EQ(isNoSecondaryBorder(*half->variant()), noSecondary);
  }
}

TEST_P(ThemeDataTest, StepFieldsSwitchAtTheHalfWayPoint) {
  // The ends differ in variant class, brightness and hover strategies, so a field taken from the
  // wrong end shows up.
  const auto a = make({.disableSecondaryBorder = true});
  auto bFields = KestThemeData::Fields{
      .colorScheme = KestColorScheme::create(test::darkColors()),
      .brightness = Brightness::dark,
      .radius = BorderRadius::circular(4),
      .hoverStrategies = KestHoverStrategies::tooltip(),
  };
  // The second end uses the palette opposite to the parameter's, as otherwise the dark run would
  // have the same brightness at both ends and the step could not be seen.
  if (GetParam().brightness == Brightness::dark) {
    bFields.colorScheme = KestColorScheme::create(test::lightColors());
    bFields.brightness = Brightness::light;
  }
  const auto b = KestThemeData::create(bFields);
  // NaN must choose the second end, just as 0.5 does; only 0.49 chooses the first. The choice has
  // to be the same for all step fields, or brightness and variant could come from different ends.
  for (double t : {0.5, std::nan(""), 0.49}) {
    const auto mid = KestThemeData::lerp(a, b, t);
    const auto &from = t == 0.49 ? a : b;
    EXPECT_EQ(mid->brightness(), from->brightness()) << t;
    EXPECT_EQ(typeid(*mid->variant()), typeid(*from->variant())) << t;
    EXPECT_EQ(mid->hoverStrategies(), from->hoverStrategies()) << t;
  }
  // The rest blends, and each slot is again merged onto the chosen default.
  const auto mid = KestThemeData::lerp(a, b, 0.5);
  // The ends have radii of 8 and 4, so the midpoint is (8 + 4) / 2 = 6.
  EXPECT_EQ(mid->radius(), BorderRadius::circular(6));
  EXPECT_EQ(*mid->colorScheme(), *KestColorScheme::lerp(a->colorScheme(), b->colorScheme(), 0.5));
  EXPECT_EQ(*mid->cardTheme(),
            *mid->variant()->cardTheme()->merge(
                KestCardTheme::lerp(a->cardTheme(), b->cardTheme(), 0.5)));
}

TEST_P(ThemeDataTest, AnAbsentEndIsTakenOnlyAtItsOwnEnd) {
  const auto t = make({});
  // With the first end absent the theme appears at exactly 1.0, and at 0.99 the result is still
  // null. The next lines show the mirror case at 0.0.
  EXPECT_EQ(KestThemeData::lerp(nullptr, t, 1.0), t);
  EXPECT_EQ(KestThemeData::lerp(nullptr, t, 0.99), nullptr);
  EXPECT_EQ(KestThemeData::lerp(t, nullptr, 0.0), t);
  // One object at both ends is returned as it is, so no new theme is built.
  EXPECT_EQ(KestThemeData::lerp(t, t, 0.3), t);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((KestThemeDataTween{nullptr, t}).value(1.0), t);
}

TEST_P(ThemeDataTest, EqualInputsGiveEqualThemesThatHashAlike) {
  const auto fields = KestThemeData::Fields{
      .tooltipTheme = KestTooltipTheme::create({.waitDuration = std::chrono::milliseconds(700)}),
      .cardTheme = KestCardTheme::create({.padding = EdgeInsets::all(8)}),
  };
  const auto a = make(fields), b = make(fields);
  // These are pointers, so this proves two separate objects; the equality below is then one of
  // content.
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  auto changed = fields;
  changed.disabledOpacity = 0.4;
  EXPECT_NE(*a, *make(changed));
  // Unequal themes may in principle share a hash. Expecting different ones here shows that the
  // opacity takes part in it.
  EXPECT_NE(a->hash(), make(changed)->hash());
}

// The selectors must return the slot's own object, as pointers are compared. One palette is
// enough, because the choice depends on the enum value and not on the colours.
TEST(ThemeDataSlots, EachVariantValueSelectsItsOwnSlot) {
  const auto t = KestThemeData::create({.colorScheme = KestColorScheme::create(test::lightColors()),
                                        .brightness = Brightness::light,
                                        .radius = BorderRadius::circular(8)});
  const std::pair<KestButtonVariant, KestButtonTheme::Ptr> buttons[] = {
      {KestButtonVariant::primary, t->primaryButtonTheme()},
      {KestButtonVariant::destructive, t->destructiveButtonTheme()},
      {KestButtonVariant::outline, t->outlineButtonTheme()},
      {KestButtonVariant::secondary, t->secondaryButtonTheme()},
      {KestButtonVariant::ghost, t->ghostButtonTheme()},
      {KestButtonVariant::link, t->linkButtonTheme()},
  };
  for (const auto &[variant, slot] : buttons)
    EXPECT_EQ(t->buttonTheme(variant), slot) << toString(variant).toStdString();
  const std::pair<KestBadgeVariant, KestBadgeTheme::Ptr> badges[] = {
      {KestBadgeVariant::primary, t->primaryBadgeTheme()},
      {KestBadgeVariant::secondary, t->secondaryBadgeTheme()},
      {KestBadgeVariant::outline, t->outlineBadgeTheme()},
      {KestBadgeVariant::destructive, t->destructiveBadgeTheme()},
  };
  for (const auto &[variant, slot] : badges)
    EXPECT_EQ(t->badgeTheme(variant), slot) << toString(variant).toStdString();
  EXPECT_EQ(t->dialogTheme(KestDialogVariant::primary), t->primaryDialogTheme());
  EXPECT_EQ(t->dialogTheme(KestDialogVariant::alert), t->alertDialogTheme());
  EXPECT_EQ(t->alertTheme(KestAlertVariant::primary), t->primaryAlertTheme());
  EXPECT_EQ(t->alertTheme(KestAlertVariant::destructive), t->destructiveAlertTheme());
  EXPECT_EQ(t->toastTheme(KestToastVariant::primary), t->primaryToastTheme());
  EXPECT_EQ(t->toastTheme(KestToastVariant::destructive), t->destructiveToastTheme());
  // Without a variant the primary theme is the fallback.
  EXPECT_EQ(t->toastTheme(std::nullopt), t->primaryToastTheme());

  const auto &sizes = *t->buttonSizesTheme();
  const std::pair<KestButtonSize, KestButtonSizeTheme::Ptr> entries[] = {
      {KestButtonSize::regular, sizes.regular},
      {KestButtonSize::sm, sizes.sm},
      {KestButtonSize::lg, sizes.lg},
      {KestButtonSize::icon, sizes.icon},
  };
  for (const auto &[size, entry] : entries) {
    // A null entry would equal a null result from entry(), so its presence has to be settled
    // first.
    ASSERT_TRUE(entry);
    EXPECT_EQ(sizes.entry(size), entry) << toString(size).toStdString();
  }
}

} // namespace
} // namespace kest
