/*
 * Compares the app's light, dark and landing themes with literal colours, radii and text styles,
 * and checks the badges and text widgets built on them. The data tests read freshly built theme
 * objects directly. The widget tests put their widgets in a KitHost, whose theme KestTheme::of()
 * returns, and one of them swaps that theme while the badges live. The last test takes screenshots
 * of both badges under the light and the dark theme.
 */
#include "app/theme/app_theme.h"

#include "kest/src/components/badge.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/screenshot.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace kest;

constexpr Color kAccent = kKestBrandAccent;

TEST(AppThemeTest, SchemesCarryTheTableTheAccentAndTheCustomColours) {
  // Colours are written alpha first: the dark border 0x1AFFFFFF is white at 26/255, about 10 %, so
  // it blends with what lies under it, while the light border is opaque.
  const struct {
    KestThemeData::Ptr theme;
    quint32 background, foreground, border, mutedForeground, success, warning;
  } cases[] = {
      {buildLightTheme(), 0xFFFFFFFF, 0xFF020817, 0xFFE2E8F0, 0xFF64748B, 0xFF15803D, 0xFFB45309},
      {buildDarkTheme(), 0xFF020817, 0xFFF8FAFC, 0x1AFFFFFF, 0xFF94A3B8, 0xFF86EFAC, 0xFFF59E0B},
  };
  for (const auto &c : cases) {
    const KestColorScheme &s = *c.theme->colorScheme();
    EXPECT_EQ(s.background(), Color(c.background));
    EXPECT_EQ(s.foreground(), Color(c.foreground));
    EXPECT_EQ(s.border(), Color(c.border));
    EXPECT_EQ(s.mutedForeground(), Color(c.mutedForeground));
    // From here on, checks against a fixed value hold for both themes; only the columns of the
    // table may differ between light and dark.
    EXPECT_EQ(s.primary(), kAccent);
    EXPECT_EQ(s.ring(), kAccent);
    EXPECT_EQ(s.selection(), kAccent.withOpacity(0.3));
    EXPECT_EQ(s.destructive(), Color(0xFFEF4444));
    EXPECT_EQ(successColor(s), Color(c.success));
    EXPECT_EQ(warningColor(s), Color(c.warning));
    EXPECT_EQ(c.theme->radius(), BorderRadius::circular(8));
    EXPECT_EQ(c.theme->cardTheme()->radius, BorderRadius::circular(10));
    EXPECT_EQ(c.theme->tooltipTheme()->waitDuration, std::chrono::milliseconds(700));
  }
  // A scheme without the entries answers its foreground.
  const auto plain = KestColorScheme::create(lightColorScheme()->colors());
  EXPECT_EQ(successColor(*plain), plain->foreground());
}

TEST(AppThemeTest, LandingThemeOverridesTheDarkScheme) {
  const KestColorScheme &s = *landingTheme()->colorScheme();
  EXPECT_EQ(landingTheme()->brightness(), Brightness::dark);
  EXPECT_EQ(s.primary(), Color(0xFF1973D6));
  EXPECT_EQ(s.ring(), Color(0xFF1973D6));
  // White at three strengths: 0x1F is 31/255 or about 12 %, 0xC7 about 78 % and 0x2E about 18 %.
  EXPECT_EQ(s.card(), Color(0x1FFFFFFF));
  EXPECT_EQ(s.mutedForeground(), Color(0xC7FFFFFF));
  EXPECT_EQ(s.border(), Color(0x2EFFFFFF));
  EXPECT_EQ(s.foreground(), kWhite);
  // Compared with the dark scheme instead of literals, because the landing theme must pass these
  // two through unchanged.
  EXPECT_EQ(s.background(), darkColorScheme()->background());
  EXPECT_EQ(s.selection(), darkColorScheme()->selection());
  EXPECT_EQ(warningColor(s), Color(0xFFF59E0B));
}

TEST(AppThemeTest, HeadingsAreInterBlackAndBodyStylesKeepTheirWeight) {
  const KestThemeData::Ptr theme = buildLightTheme();
  const KestTextTheme &text = *theme->textTheme();
  for (const TextStyle *heading : {&text.h1Large(), &text.h1(), &text.h2(), &text.h3(), &text.h4()}) {
    EXPECT_EQ(heading->fontFamily, QStringLiteral("Inter"));
    EXPECT_EQ(heading->fontWeight, FontWeight::w900);
  }
  EXPECT_EQ(text.p().fontWeight, FontWeight::w400);     // names no weight
  EXPECT_EQ(text.large().fontWeight, FontWeight::w600); // keeps its own
  EXPECT_EQ(text.p().fontFamily, KestTextTheme::create()->p().fontFamily);
  EXPECT_EQ(correctedWeight(700).fontWeight, FontWeight::w700);
  EXPECT_EQ(correctedWeight(400).fontWeight, FontWeight::w400);
  EXPECT_EQ(semibold(text.p()).fontWeight, FontWeight::w600);
  EXPECT_EQ(medium(text.p()).fontWeight, FontWeight::w500);
  // The weight helpers return a changed copy of the style, so the size must come through as it
  // was.
  EXPECT_EQ(medium(text.p()).fontSize, text.p().fontSize);
}

TEST(AppThemeTest, ASemiboldLineIsWiderThanARegularOne) {
  test::KitHost host(buildLightTheme(), QSize(600, 100));
  const TextStyle p = KestTheme::of(&host)->textTheme()->p();
  auto *regular = new KestText({.text = "Install the toolchain", .style = p}, &host);
  auto *bold = new KestText({.text = "Install the toolchain", .style = semibold(p)}, &host);
  // Text and base style are the same, so the widths differ only if the weight really reaches the
  // font that measures the line.
  EXPECT_GT(bold->sizeHint().width(), regular->sizeHint().width());
}

TEST(AppThemeTest, WashedBadgesFollowTheThemeInForce) {
  test::KitHost host(buildLightTheme(), QSize(200, 60));
  KestBadge *warning = appWarningBadge(*buildLightTheme(), new KestText({.text = "Beta"}), &host);
  KestBadge *success = appSuccessBadge(*buildLightTheme(), new KestText({.text = "Ready"}), &host);
  EXPECT_EQ(warning->props().backgroundColor, Color(0xFFB45309).withOpacity(0.1));
  // Equal to the resting background, so the badge does not change under the pointer.
  EXPECT_EQ(warning->props().hoverBackgroundColor, Color(0xFFB45309).withOpacity(0.1));
  EXPECT_EQ(warning->props().foregroundColor, Color(0xFFB45309));
  EXPECT_EQ(warning->props().variant, KestBadgeVariant::primary);

  // Both badges were built from a light theme, so the new colours can only come from the host. The
  // wash also grows from 0.1 to 0.2 opacity in the dark.
  host.theme()->setData(buildDarkTheme());
  EXPECT_EQ(warning->props().backgroundColor, Color(0xFFF59E0B).withOpacity(0.2));
  EXPECT_EQ(warning->props().foregroundColor, Color(0xFFF59E0B));
  EXPECT_EQ(success->props().backgroundColor, Color(0xFF86EFAC).withOpacity(0.2));
}

TEST(AppThemeTest, SharedValuesAndSmallStyles) {
  const auto a = buildDarkTheme(), b = buildDarkTheme();
  // Two builds give two theme objects that share one scheme object. These two checks compare
  // pointers, the starred ones below compare values.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->colorScheme(), b->colorScheme());
  // The data merges its slots afresh; what it merges is shared.
  EXPECT_EQ(*a->cardTheme(), *b->cardTheme());
  EXPECT_EQ(*a->textTheme(), *b->textTheme());
  EXPECT_EQ(concentricRadius(BorderRadius::circular(6)), BorderRadius::circular(14));
  const BorderSide side = paneBorderSide(Color(0xFF123456));
  EXPECT_EQ(side.color, Color(0xFF123456));
  EXPECT_EQ(side.width, 1.0);
  EXPECT_EQ(side.strokeAlign, -1.0);
}

TEST(AppThemeTest, Screenshots) {
  test::screenshots(
      "badges", QSize(220, 80),
      [](test::KitHost &host) {
        // Read from the host, so the same lambda serves each theme in the list.
        const KestThemeData::Ptr theme = KestTheme::of(&host);
        test::stackChildren({appSuccessBadge(*theme, new KestText({.text = "Installed"}), &host),
                             appWarningBadge(*theme, new KestText({.text = "Update available"}), &host)});
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
