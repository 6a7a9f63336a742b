/*
 * Pins the default badge, toggle and key cap themes that a style variant derives from its colour
 * scheme, and how they merge and blend. Each test runs once per variant case; the case builds the
 * variant and also says whether it is dark and whether it goes without the secondary border, which
 * decides the expected values. Expected colours are taken from the variant's own scheme, so the
 * checks hold for whichever palette a case uses.
 */
#include "kest/src/theme/components/badge.h"
#include "kest/src/theme/components/kbd.h"
#include "kest/src/theme/components/toggle.h"
#include "kest/src/theme/style.h"
#include "tests/kest/src/theme/components/component_fixtures.h"
#include "tests/kest/support/colors.h"

namespace kest {
namespace {


class BadgeToggleKbdTest : public testing::TestWithParam<test::VariantCase> {};

TEST_P(BadgeToggleKbdTest, BadgeDefaults) {
  auto variant = GetParam().variant();
  // A reference into the variant, which therefore has to stay alive for the whole test.
  const KestColorScheme &scheme = *variant->colorScheme;
  const struct {
    const char *name;
    KestBadgeTheme::Ptr theme;
    // Empty for the outline badge, which has no fill at all; that differs from a transparent
    // colour.
    std::optional<Color> fill;
    Color foreground;
  } cases[] = {
      {"primary", variant->primaryBadgeTheme(), scheme.primary(), scheme.primaryForeground()},
      {"secondary", variant->secondaryBadgeTheme(), scheme.secondary(),
       scheme.secondaryForeground()},
      {"destructive", variant->destructiveBadgeTheme(),
       scheme.destructive().washed(GetParam().dark ? 0.2 : 0.1), scheme.destructive()},
      {"outline", variant->outlineBadgeTheme(), std::nullopt, scheme.foreground()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.theme->backgroundColor, c.fill);
    // Same value as the resting fill, so hovering does not change a badge.
    EXPECT_EQ(c.theme->hoverBackgroundColor, c.fill);
    EXPECT_EQ(c.theme->foregroundColor, c.foreground);
    EXPECT_EQ(c.theme->padding, EdgeInsets::symmetric(8, 2));
    EXPECT_EQ(c.theme->cursor, std::nullopt);
    EXPECT_EQ(c.theme->textStyle->fontSize, 12);
    EXPECT_EQ(c.theme->textStyle->height, 4.0 / 3.0);
  }
  EXPECT_EQ(variant->primaryBadgeTheme()->shape, ShapeBorder::stadium());
  EXPECT_EQ(variant->outlineBadgeTheme()->shape,
            ShapeBorder::stadium(BorderSide{.color = scheme.border(), .width = 1}));
}

TEST_P(BadgeToggleKbdTest, ToggleDefaultsAndLerp) {
  auto variant = GetParam().variant();
  auto plain = variant->toggleTheme();
  auto outlined = variant->outlineToggleTheme();
  EXPECT_EQ(plain->color1, std::nullopt);
  EXPECT_EQ(plain->color4, variant->colorScheme->muted());
  EXPECT_EQ(plain->color5, variant->colorScheme->foreground());
  EXPECT_EQ(plain->decoration->border->top->color, std::nullopt);
  // Null here, while the outlined toggle below holds kestNoShadows(); the lerp further down relies
  // on the two being different.
  EXPECT_EQ(plain->decoration->shadows, nullptr);
  EXPECT_EQ(plain->decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(outlined->decoration->border->top->color, variant->colorScheme->input());
  EXPECT_EQ(outlined->decoration->shadows, kestNoShadows());
  const bool nsb = GetParam().noSecondaryBorder;
  EXPECT_EQ(plain->decoration->border->padding,
            nsb ? std::optional(EdgeInsets::all(2)) : std::nullopt);
  EXPECT_EQ(outlined->decoration->border->padding,
            nsb ? std::optional(EdgeInsets::all(1)) : std::nullopt);

  // Numbers blend, but shadows cannot be mixed from null, so at 0.5 the result already has the
  // second theme's. A colour such as color1 that is unset stays unset, and gap and height come out
  // at 6 and 32.
  auto half = KestToggleTheme::lerp(plain, outlined, 0.5);
  EXPECT_EQ(half->decoration->border->top->width, 0.5);
  EXPECT_EQ(half->color1, std::nullopt);
  EXPECT_EQ(half->decoration->shadows, outlined->decoration->shadows);
  EXPECT_EQ(half->gap, 6);
  EXPECT_EQ(half->height, 32);
}

TEST_P(BadgeToggleKbdTest, KeyCapDefaultsAndBorderMerge) {
  auto variant = GetParam().variant();
  auto kbd = variant->kbdTheme();
  EXPECT_EQ(kbd->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(kbd->padding, EdgeInsets::symmetric(4, 0));
  EXPECT_EQ(kbd->textStyle->fontWeight, FontWeight::w500);
  EXPECT_EQ(kbd->textStyle->fontSize, 12);
  // The overriding border names only a colour for its top side. The top turns red at width 0,
  // while the radius and the bottom side are kept from the key cap's own border.
  auto merged = kbd->merge(KestKbdTheme::create(
      {.border = KestBorder::create({.top = KestBorderSide{.color = kRed}})}));
  EXPECT_EQ(merged->border->radius, BorderRadius::circular(8));
  EXPECT_EQ(merged->border->top, (KestBorderSide{kRed, 0, std::nullopt}));
  EXPECT_EQ(merged->border->bottom, kbd->border->bottom);
}

// Tests written with TEST_P run only through an instantiation, so this line is what makes the ones
// above execute.
KEST_INSTANTIATE_VARIANT_CASES(BadgeToggleKbdTest);

} // namespace
} // namespace kest
