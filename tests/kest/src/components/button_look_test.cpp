/*
 * Checks how button props, a variant's theme, the size table and the hover strategies are combined
 * into one resolved look, without creating a widget. The look is then asked for colours,
 * decoration, text style and slide for a given set of states. The cases pin down the precedence:
 * the button's own value comes first, then the variant theme's, then the size entry or the
 * built-in default.
 */
#include "kest/src/components/button_look.h"
#include "tests/kest/src/theme/components/component_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kest {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  test::Variant variant = test::makeVariant(test::lightColors(), false);
  // Read from the variant while the fixture is being initialised, so this member has to stay
  // declared after it.
  KestButtonSizesTheme::Ptr sizes = variant->buttonSizesTheme();

  // The theme defaults to the primary one whatever variant the props name. A test of another
  // variant has to pass that variant's theme itself; setting the variant in the props does not
  // select it here.
  KestButtonLook resolve(const KestButtonProps &props, KestButtonTheme::Ptr theme = nullptr) const {
    if (!theme)
      theme = variant->primaryButtonTheme();
    return resolveButton(props, *theme, *sizes, KestHoverStrategies::defaults());
  }
};

TEST(ButtonLookTest, SizesHeightsAndWidths) {
  Fixture f;
  // An expected width of 0 stands for no width asked for, while infinity is passed through as it
  // is. In the explicit height row only the height changes: the small size still supplies its icon
  // size of 14.
  const struct {
    const char *name;
    KestButtonProps props;
    double height, width, iconSize;
  } cases[] = {
      {"regular", {}, 32, 0, 16},
      {"sm", {.size = KestButtonSize::sm}, 28, 0, 14},
      {"lg", {.size = KestButtonSize::lg}, 36, 0, 16},
      {"explicit height wins over the size", {.size = KestButtonSize::sm, .height = 40}, 40, 0, 14},
      {"icon slot is square", {.size = KestButtonSize::icon}, 32, 32, 16},
      {"infinite width", {.width = kInfinity}, 32, kInfinity, 16},
      {"own icon size", {.iconSize = 20}, 32, 0, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const KestButtonLook look = f.resolve(c.props);
    EXPECT_EQ(look.height, c.height);
    EXPECT_EQ(look.width, c.width);
    EXPECT_EQ(look.iconSize, c.iconSize);
  }
  // A variant theme's height beats the size's, the button's own beats both.
  auto tall = f.variant->primaryButtonTheme()->copyWith({.height = 44});
  // The small size alone would give 28, and the theme's 44 replaces it. On the next line the
  // button's 12 replaces the 44.
  EXPECT_EQ(f.resolve({.size = KestButtonSize::sm}, tall).height, 44);
  EXPECT_EQ(f.resolve({.height = 12}, tall).height, 12);
}

TEST(ButtonLookTest, ColoursFollowTheStates) {
  Fixture f;
  const KestColorScheme &scheme = *f.variant->colorScheme;
  const Color red(0xFFFF0000), green(0xFF00FF00);
  const KestButtonLook plain = f.resolve({});
  // The pressed set also contains hovered, as it does when a pointer presses a button. That is
  // what lets a look without pressed colours fall back to its hover colours.
  const KestStates none, hovered{KestState::hovered},
      pressed{KestState::hovered, KestState::pressed};
  EXPECT_EQ(plain.backgroundFor(none), scheme.primary());
  EXPECT_EQ(plain.backgroundFor(hovered), scheme.primary().washed(0.8));
  // Pressing keeps the hover fill and the hover foreground.
  EXPECT_EQ(plain.backgroundFor(pressed), scheme.primary().washed(0.8));
  EXPECT_EQ(plain.foregroundFor(pressed), scheme.primaryForeground());

  const KestButtonLook own = f.resolve({.backgroundColor = red, .pressedForegroundColor = green});
  EXPECT_EQ(own.backgroundFor(none), red);
  EXPECT_EQ(own.foregroundFor(pressed), green);
  // Setting a pressed foreground must not leak into the hovered state, which still takes the
  // theme's colour.
  EXPECT_EQ(own.foregroundFor(hovered), scheme.primaryForeground());

  // The theme's pressed colours, which no default sets, are honoured.
  auto pressedTheme = f.variant->primaryButtonTheme()->copyWith(
      {.pressedBackgroundColor = red, .pressedForegroundColor = green});
  const KestButtonLook themed = f.resolve({}, pressedTheme);
  EXPECT_EQ(themed.backgroundFor(pressed), red);
  EXPECT_EQ(themed.foregroundFor(pressed), green);
  // The decoration carries the same state fill as backgroundFor, so the two ways of asking agree.
  EXPECT_EQ(themed.decorationFor(pressed)->color, red);
}

TEST(ButtonLookTest, LinkUnderlinesOnHoverInTheNormalForeground) {
  Fixture f;
  const KestButtonLook link = f.resolve({.variant = KestButtonVariant::link},
                                        f.variant->linkButtonTheme());
  // The underline takes its colour from the link's normal foreground, which for this theme is the
  // scheme's primary.
  const TextStyle hovered = link.textStyleFor({KestState::hovered});
  EXPECT_EQ(hovered.decoration, TextDecoration::underline());
  EXPECT_EQ(hovered.decorationColor, f.variant->colorScheme->primary());
  EXPECT_EQ(hovered.decorationStyle, TextDecorationStyle::solid);
  EXPECT_EQ(link.textStyleFor({}).decoration, TextDecoration::none());
  // A theme's plain decoration applies while not hovered.
  auto struck = f.variant->linkButtonTheme()->copyWith({.textDecoration = TextDecoration::lineThrough()});
  EXPECT_EQ(f.resolve({}, struck).textStyleFor({}).decoration, TextDecoration::lineThrough());
}

TEST(ButtonLookTest, DecorationMergesAndTakesTheStatesFill) {
  Fixture f;
  const Color red(0xFFFF0000);
  // Gives a colour and a width but no radius, so the radius of 10 checked below can come only from
  // the outline theme.
  auto own = KestDecoration::create({.border = KestBorder::all({.color = red, .width = 2})});
  const KestButtonLook look = f.resolve({.decoration = own}, f.variant->outlineButtonTheme());
  // Side by side: the own colour and width over the theme's radius.
  EXPECT_EQ(look.decoration->border->top->color, red);
  EXPECT_EQ(look.decoration->border->top->width, 2);
  EXPECT_EQ(look.decoration->border->radius, BorderRadius::circular(10));
  EXPECT_EQ(look.decorationFor({KestState::hovered})->color, look.hoverBackground);
  // A ghost button has no fill at rest: the decoration stays as resolved.
  const KestButtonLook ghost = f.resolve({}, f.variant->ghostButtonTheme());
  // With no fill to put in, decorationFor has nothing to change. Hovering is different: the
  // outline button above gets its hover background written into the decoration.
  EXPECT_EQ(ghost.decorationFor({}), ghost.decoration);
  // A link has no theme decoration: an empty mergeable one.
  const KestButtonLook link = f.resolve({}, f.variant->linkButtonTheme());
  ASSERT_TRUE(link.decoration);
  EXPECT_TRUE(link.decoration->canMerge);
  // A gradient fills instead of the plain fill.
  auto gradient = f.variant->primaryButtonTheme()->copyWith(
      {.gradient = LinearGradient{.colors = {red, Color(0xFF0000FF)}}});
  EXPECT_FALSE(f.resolve({}, gradient).decorationFor({})->color);
}

TEST(ButtonLookTest, DefaultsAndTheThemeFieldsNoDefaultSets) {
  Fixture f;
  const KestButtonLook look = f.resolve({});
  EXPECT_EQ(look.pressAnimation, Duration(100ms));
  EXPECT_EQ(look.pressedOffset, (Offset{0, 1}));
  EXPECT_EQ(look.cursor, MouseCursor::click);
  EXPECT_EQ(look.gap, 6);
  EXPECT_EQ(look.padding, EdgeInsets::symmetric(10, 0));
  EXPECT_EQ(look.mainAxisAlignment, MainAxisAlignment::center);
  EXPECT_FALSE(look.expands);
  EXPECT_EQ(look.hoverStrategies, KestHoverStrategies::defaults());
  EXPECT_EQ(f.resolve({.enabled = false}).cursor, MouseCursor::defer);
  // An explicit gap of 0 counts as a value. Treating zero as unset would bring back the default of
  // 6.
  EXPECT_EQ(f.resolve({.gap = 0}).gap, 0);

  // The regular entry is swapped for the small one, so a regular button of height 28 instead of 32
  // proves that the theme's own size table was used.
  auto small = f.sizes->copyWith({.regular = f.sizes->sm});
  auto themed = f.variant->primaryButtonTheme()->copyWith({
      .cursor = MouseCursor::basic,
      .size = KestButtonSize::lg,
      .sizesTheme = small,
      .hoverStrategies = KestHoverStrategies::tooltip(),
      .mainAxisAlignment = MainAxisAlignment::start,
      .expands = true,
      .pressedOffset = Offset{2, 3},
      .pressAnimationDuration = Duration(250ms),
  });
  const KestButtonLook t = f.resolve({}, themed);
  EXPECT_EQ(t.cursor, MouseCursor::basic);
  EXPECT_EQ(t.size, KestButtonSize::lg);
  // The props name no size, so the theme's large size applies. Its entry was not swapped and still
  // gives 36.
  EXPECT_EQ(t.height, 36);
  EXPECT_EQ(f.resolve({.size = KestButtonSize::regular}, themed).height, 28);
  EXPECT_EQ(t.hoverStrategies, KestHoverStrategies::tooltip());
  EXPECT_EQ(t.mainAxisAlignment, MainAxisAlignment::start);
  EXPECT_TRUE(t.expands);
  EXPECT_EQ(t.pressAnimation, Duration(250ms));
  EXPECT_EQ(t.slideFor({KestState::pressed}, true), (Offset{2, 3}));
}

TEST(ButtonLookTest, OnlyAnActiveButtonWithAnActionSlides) {
  Fixture f;
  const KestButtonLook look = f.resolve({});
  // The second argument tells whether the button has an action. The slide needs the pressed state,
  // an action and the absence of disabled; each of the following lines breaks one of these
  // conditions and expects a zero offset.
  EXPECT_EQ(look.slideFor({KestState::pressed}, true), (Offset{0, 1}));
  EXPECT_EQ(look.slideFor({KestState::pressed}, false), Offset{});
  EXPECT_EQ(look.slideFor({KestState::pressed, KestState::disabled}, true), Offset{});
  EXPECT_EQ(look.slideFor({KestState::hovered}, true), Offset{});
}

} // namespace
} // namespace kest
