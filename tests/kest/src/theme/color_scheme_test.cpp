/*
 * Checks colour schemes as values: deriving one from another, comparing and hashing them, blending
 * two, and telling dark from light. Schemes are handled through pointers, so comparing the
 * pointers asks whether it is the same object, and comparing what they point to asks whether the
 * colours are equal.
 */
#include "kest/src/theme/color_scheme/slate.h"
#include "tests/kest/src/theme/theme_fixtures.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using test::darkColors;
using test::lightColors;

TEST(KestColorSchemeTest, ApplyAccent) {
  auto scheme = KestSlateColorScheme::create(lightColors(), {{"success", Color(0xFF22C55E)}});
  auto accented = scheme->applyAccent();
  EXPECT_EQ(accented->primary(), Color(0xFF1295F0));
  EXPECT_EQ(accented->ring(), Color(0xFF1295F0));
  // The accent colour again, at alpha 0x4D, about 30 %.
  EXPECT_EQ(accented->selection(), Color(0x4D1295F0));
  EXPECT_EQ(accented->primaryForeground(), Color(0xFFFAFAFA));
  EXPECT_EQ(accented->background(), scheme->background());
  EXPECT_EQ(accented->foreground(), scheme->foreground());
  EXPECT_EQ(accented->border(), scheme->border());
  EXPECT_EQ(accented->input(), scheme->input());
  EXPECT_EQ(accented->custom(), scheme->custom());
  // Applying the accent a second time changes nothing more.
  EXPECT_EQ(*accented->applyAccent(), *accented);
  // The copy is a plain scheme; a slate scheme equals a plain one alike.
  EXPECT_EQ(dynamic_cast<const KestSlateColorScheme *>(accented.get()), nullptr);
  EXPECT_EQ(*KestColorScheme::create(lightColors(), {{"success", Color(0xFF22C55E)}}), *scheme);
}

TEST(KestColorSchemeTest, CopyWithSharesTheCustomMap) {
  auto scheme = KestColorScheme::create(lightColors(), {{"warning", Color(0xFFF59E0B)}});
  auto copy = scheme->copyWith({});
  // A new object even with nothing to change, though equal in value and holding the same custom
  // map.
  EXPECT_NE(copy, scheme);
  EXPECT_EQ(*copy, *scheme);
  EXPECT_EQ(copy->custom(), scheme->custom());
}

TEST(KestColorSchemeTest, CustomOrderDoesNotMatter) {
  auto a = KestColorScheme::create(lightColors(), {{"a", kBlack}, {"b", kWhite}});
  auto b = KestColorScheme::create(lightColors(), {{"b", kWhite}, {"a", kBlack}});
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hash(), b->hash());
  // A missing entry does make a difference, unlike the order.
  auto c = KestColorScheme::create(lightColors(), {{"a", kBlack}});
  EXPECT_FALSE(*a == *c);
}

// The blend holds the names of both sides. Where a side lacks a name, its own foreground stands
// in: "b" starts at a's foreground at 0, and "a" ends at b's foreground at 1.
TEST(KestColorSchemeTest, LerpOfCustomColours) {
  auto a = KestColorScheme::create(lightColors(), {{"a", kBlack}});
  auto b = KestColorScheme::create(darkColors(), {{"b", Color(0xFF22C55E)}});
  auto start = KestColorScheme::lerp(a, b, 0);
  EXPECT_EQ(start->colors().background, lightColors().background);
  EXPECT_EQ(start->colors().selection, lightColors().selection);
  ASSERT_EQ(start->custom()->size(), 2u);
  EXPECT_EQ((*start->custom())[0].first, QStringLiteral("a"));
  EXPECT_EQ((*start->custom())[1].first, QStringLiteral("b"));
  EXPECT_EQ(start->customColor("b"), a->foreground());
  EXPECT_EQ(KestColorScheme::lerp(a, b, 1)->customColor("b"), Color(0xFF22C55E));
  EXPECT_EQ(KestColorScheme::lerp(a, b, 1)->customColor("a"), b->foreground());
}

TEST(KestColorSchemeTest, DarknessAndContrast) {
  EXPECT_FALSE(isDarkLuminance(0.5));
  EXPECT_TRUE(isDarkLuminance(0.49));
  // Every ordered comparison with NaN is false, so an undefined luminance counts as not dark.
  EXPECT_FALSE(isDarkLuminance(NAN));
  EXPECT_FALSE(schemeIsDark(*KestColorScheme::create(lightColors())));
  EXPECT_TRUE(schemeIsDark(*KestColorScheme::create(darkColors())));
  EXPECT_EQ(contrastingForegroundForLuminance(0.45), Color(0xFFFAFAFA));
  // The text colour flips between 0.45 and 0.46, below the 0.5 of the dark test, so the two
  // cut-offs must not be swapped for each other.
  EXPECT_EQ(contrastingForegroundForLuminance(0.46), Color(0xFF09090B));
  EXPECT_EQ(contrastingForegroundForLuminance(NAN), Color(0xFFFAFAFA));
  EXPECT_EQ(contrastingForeground(kWhite), Color(0xFF09090B));
}

} // namespace
} // namespace kest
