/*
 * Pins down the design tokens: radii derived from a base, spacing in units of a step, width
 * breakpoints, style tokens, shared shadow lists and surface fills. The largest case writes each
 * style token as one line of text and compares the lines, in order, with a list kept beside the
 * tests. The tokenText overloads do that writing, and the type of a token picks the overload.
 */
#include "kest/src/theme/breakpoints.h"
#include "kest/src/theme/radii.h"
#include "kest/src/theme/spacing.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(KestRadiiTest, ScaleFromBase8) {
  KestRadii radii{BorderRadius::circular(8)};
  EXPECT_EQ(radii.sm(), BorderRadius::circular(6));
  EXPECT_EQ(radii.lg(), BorderRadius::circular(10));
  EXPECT_EQ(radii.xl(), BorderRadius::circular(14));
  EXPECT_EQ(radii.xl2(), BorderRadius::circular(16));
  // The steps scale the radius rather than add to it: 10 over 8 is a factor of 1.25, so the
  // vertical 4 becomes 5, where adding 2 would give 6.
  EXPECT_EQ(KestRadii{BorderRadius::all(Radius::elliptical(8, 4))}.lg(),
            BorderRadius::all(Radius::elliptical(10, 5)));
}

TEST(KestSpacingTest, UnitsOfTheStep) {
  KestSpacing spacing{4};
  // Each amount is multiplied by the step, so 0.25 of 4 is 1.
  EXPECT_EQ(spacing.all(0.25), EdgeInsets::all(1));
  EXPECT_EQ(spacing.all(0.5), EdgeInsets::all(2));
  // Sides left out are zero, and 2 units at the top make 8.
  EXPECT_EQ(spacing.only({.top = 2}), EdgeInsets::fromLTRB(0, 8, 0, 0));
  EXPECT_EQ(spacing.symmetric({.horizontal = 2, .vertical = 0.5}), EdgeInsets::symmetric(8, 2));
  EXPECT_EQ(spacing.directional({.end = 3}), EdgeInsets::directional(0, 0, 12, 0));
  EXPECT_EQ(spacing.toString(), QStringLiteral("KestSpacing(step: 4.0)"));
}

TEST(KestBreakpointsTest, WidthsBelongToTheLargestReached) {
  KestBreakpoints breakpoints;
  using S = KestBreakpoint::Size;
  struct Case {
    double width;
    S size;
  };
  // A breakpoint's minimum width belongs to it: 639 is still tn and 640 is sm. Width 0 falls to
  // the smallest.
  for (auto c : {Case{639, S::tn}, Case{640, S::sm}, Case{700, S::sm}, Case{0, S::tn},
                 Case{1024, S::lg}, Case{2000, S::xxl}})
    EXPECT_EQ(breakpoints.of(c.width).size, c.size) << c.width;
  auto defaults = KestBreakpoints::create();
  EXPECT_EQ(*KestBreakpoints::lerp(defaults, KestBreakpoints::create(), 0.3), *defaults);
  auto half = KestBreakpoints::lerp(defaults, KestBreakpoints::create({.sm = 700}), 0.5);
  // Midway between the default 640 and 700.
  EXPECT_EQ(half->sm.minWidth, 670);
  EXPECT_TRUE(breakpoints.md.isAtLeast(breakpoints.sm));
}

TEST(KestStyleTokensTest, LumoAndEquality) {
  const auto &lumo = KestStyleTokens::lumo();
  EXPECT_EQ(lumo->toString(), QStringLiteral("KestStyleTokens(lumo)"));
  EXPECT_EQ(lumo->controlRadius, KestRadiusToken::lg);
  EXPECT_EQ(lumo->switchTrackHeight, 18.4);
  EXPECT_EQ(lumo->token14, std::nullopt);
  EXPECT_EQ(lumo->selectedTabShadows, kestSmallShadows());
  // Separate but equal shadow lists still make equal token sets.
  KestStyleTokens copy = *lumo;
  // Copies the shadows into a new list, so the handles differ while the contents match. Token sets
  // compare such lists by content, unlike the theme records, which compare them by identity.
  copy.token29 = makeShadows(std::vector<BoxShadow>(*kestMediumShadows()));
  EXPECT_EQ(copy, *lumo);
  EXPECT_EQ(copy.hash(), lumo->hash());
  copy.buttonGap = 7;
  EXPECT_FALSE(copy == *lumo);
}

// The text of one token as lumo_tokens.txt writes it: its kind, then its
// value. Shadow lists must be the kit's shared constants.
QString tokenText(const QString &v) { return QStringLiteral("text ") + v; }
// toString gives the type and the name with a dot between, and the part after the dot is kept:
// KestRadiusToken.md becomes "radius md".
QString tokenText(KestRadiusToken v) {
  return QStringLiteral("radius ") + toString(v).section(QLatin1Char('.'), 1);
}
QString tokenText(KestSurfaceFill v) {
  return QStringLiteral("fill ") + toString(v).section(QLatin1Char('.'), 1);
}
// Without this overload a bool would convert to double and true would be written as "number 1".
QString tokenText(bool v) { return v ? QStringLiteral("bool true") : QStringLiteral("bool false"); }
QString tokenText(double v) { return QStringLiteral("number ") + QString::number(v); }
// An absent value has its own word, so it cannot be mistaken for zero.
QString tokenText(const std::optional<double> &v) {
  return QStringLiteral("optional ") + (v ? QString::number(*v) : QStringLiteral("absent"));
}
// Weight and height are written only when set, so a role of size 14 with neither gives "role 14".
QString tokenText(const KestTextRole &v) {
  QString text = QStringLiteral("role ") + QString::number(v.size);
  if (v.weight)
    text += QStringLiteral(" w%1").arg(fontWeightValue(*v.weight));
  if (v.height)
    text += QStringLiteral(" h") + QString::number(*v.height);
  return text;
}
QString tokenText(const ShadowList &v) {
  // The table holds addresses, so the functions must return references to lasting lists. The
  // comparison below is by handle: a separate list with the same shadows gets the last text and so
  // fails against the expected line.
  const std::pair<const ShadowList *, const char *> named[] = {
      {&kestNoShadows(), "empty"},
      {&kestSmallShadows(), "small"},
      {&kestMediumShadows(), "medium"},
      {&kestLargeShadows(), "large"}};
  for (const auto &[list, name] : named)
    if (v == *list)
      return QStringLiteral("shadows ") + QLatin1String(name);
  return QStringLiteral("shadows (a list of its own)");
}

TEST(KestStyleTokensTest, LumoHoldsEveryValueInOrder) {
  QFile file(QStringLiteral(TARNWICK_SOURCE_DIR "/tests/kest/src/theme/lumo_tokens.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList expected;
  // Blank lines and lines starting with a hash sign are skipped, so the list can be annotated
  // without moving any position.
  for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
      expected << line;

  QStringList actual;
  const KestStyleTokens &lumo = *KestStyleTokens::lumo();
// The token list calls this macro for each token in declaration order, so reordering the tokens
// fails the test just as a changed value does.
#define KEST_TOKEN_TEXT(Type, name, value) actual << tokenText(lumo.name);
  KEST_STYLE_TOKENS(KEST_TOKEN_TEXT)
#undef KEST_TOKEN_TEXT

  ASSERT_EQ(expected.size(), 124);
  ASSERT_EQ(actual.size(), expected.size());
  // The position counts from one among the kept lines, so it is not the line number in the text
  // file.
  for (int i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "position " << i + 1;
}

TEST(KestStyleTokensTest, SharedShadowLists) {
  // Reads the first shadow without a check, so the size has to be asserted before it is used.
  auto only = [](const ShadowList &list) { return (*list)[0]; };
  EXPECT_TRUE(kestNoShadows()->empty());
  ASSERT_EQ(kestSmallShadows()->size(), 1u);
  EXPECT_EQ(only(kestSmallShadows()), (BoxShadow{Color(0x0D000000), {0, 1}, 2, 0}));
  // Whole vectors are compared, so the order of the two shadows counts as well.
  EXPECT_EQ(*kestMediumShadows(), (std::vector<BoxShadow>{{Color(0x1A000000), {0, 4}, 6, -1},
                                                          {Color(0x1A000000), {0, 2}, 4, -2}}));
  EXPECT_EQ(*kestLargeShadows(), (std::vector<BoxShadow>{{Color(0x1A000000), {0, 10}, 15, -3},
                                                         {Color(0x1A000000), {0, 4}, 6, -4}}));
}

TEST(KestSurfaceFillTest, ColoursOfTheScheme) {
  auto scheme = KestColorScheme::create(test::lightColors());
  // No fill means no colour at all, which differs from a transparent one.
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::none, *scheme), std::nullopt);
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::background, *scheme), scheme->background());
  // The number in a fill's name is a percentage: muted50 washes the colour by 0.5 and input90 by
  // 0.9.
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::muted50, *scheme), scheme->muted().washed(0.5));
  EXPECT_EQ(surfaceFillColor(KestSurfaceFill::input90, *scheme), scheme->input().washed(0.9));
  // tokenText relies on this form with a single dot when it cuts off the type name.
  EXPECT_EQ(toString(KestSurfaceFill::input30), QStringLiteral("KestSurfaceFill.input30"));
  EXPECT_EQ(toString(KestRadiusToken::md), QStringLiteral("KestRadiusToken.md"));
}

} // namespace
} // namespace kest
