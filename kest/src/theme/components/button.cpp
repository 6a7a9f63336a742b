/*
 * Builds the default look of six button variants and the table of button sizes. Each variant
 * starts from the fields that buttonFields shares, adds its colours and, except for the link, a
 * decoration, and then moves the record into create. Heights and paddings are kept apart in the
 * size table, so a variant's look does not depend on its size. Dark and light schemes take
 * different strengths or fills in the destructive, outline and ghost variants.
 */
#include "kest/src/theme/components/button.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestButtonSizeTheme, KEST_BUTTON_SIZE_THEME_FIELDS)
KEST_THEME_DEFINE(KestButtonSizesTheme, KEST_BUTTON_SIZES_THEME_FIELDS)

const KestButtonSizeTheme::Ptr &KestButtonSizesTheme::entry(KestButtonSize size) const {
  // Returns a reference into this theme, so it is valid only while the theme lives, and it can
  // refer to a null pointer if the theme leaves that size unset.
  switch (size) {
  case KestButtonSize::regular:
    // Leaves the switch for the return at the end, which also catches a value outside the enum.
    // The switch has no default label, so compilers can warn when a new size is not handled.
    break;
  case KestButtonSize::sm:
    return sm;
  case KestButtonSize::lg:
    return lg;
  case KestButtonSize::icon:
    return icon;
  }
  return regular;
}
KEST_THEME_DEFINE(KestButtonTheme, KEST_BUTTON_THEME_FIELDS)

namespace {

// What every variant shares: the label style, the gap and no expansion.
KestButtonThemeFields buttonFields(const KestTextTheme &text) {
  return {.gap = 6, .expands = false, .textStyle = kRole14Medium.apply(text.small())};
}

// The frame of the filled variants: no visible side, only the corners and
// the room for a missing focus ring.
KestBorder::Ptr zeroBorder(const BorderRadius &radius, const std::optional<EdgeInsets> &padding) {
  // Width 0 draws no side, yet the border still carries the radius and the optional padding.
  return KestBorder::all({.padding = padding, .radius = radius, .width = 0});
}

KestButtonSizeTheme::Ptr sizeEntry(double height, EdgeInsets padding, std::optional<double> width,
                                   double iconSize) {
  return KestButtonSizeTheme::create(
      {.height = height, .padding = padding, .width = width, .iconSize = iconSize});
}

} // namespace

KestButtonTheme::Ptr KestDefaultThemeVariant::primaryButtonTheme() const {
  KestButtonThemeFields f = buttonFields(*textTheme);
  f.backgroundColor = colorScheme->primary();
  // The hover colour is the primary colour again, washed at 0.8, so it follows the scheme without
  // a role of its own.
  f.hoverBackgroundColor = _wash(colorScheme->primary(), 0.8);
  f.foregroundColor = f.hoverForegroundColor = colorScheme->primaryForeground();
  // _ringReserve receives the width of the variant's own border: 0 here and in the other
  // borderless variants, 1 for the outline button.
  f.decoration = KestDecoration::create({.border = zeroBorder(controlRadius(), _ringReserve(0))});
  return KestButtonTheme::create(std::move(f));
}

KestButtonTheme::Ptr KestDefaultThemeVariant::destructiveButtonTheme() const {
  const Color destructive = colorScheme->destructive();
  KestButtonThemeFields f = buttonFields(*textTheme);
  // Resting and hover washes rise together by scheme: 0.2 to 0.3 in dark, 0.1 to 0.2 in light.
  // Keep the hover value above the resting one, or hovering will make the button fade.
  f.backgroundColor = _wash(destructive, _isDark() ? 0.2 : 0.1);
  f.hoverBackgroundColor = _wash(destructive, _isDark() ? 0.3 : 0.2);
  f.foregroundColor = f.hoverForegroundColor = destructive;
  // This variant sets its own focus ring in the destructive colour. The radius grows by the same 3
  // as the offset, so the ring's corners stay parallel to the button's; change both numbers
  // together.
  f.decoration = KestDecoration::create({
      .border = zeroBorder(controlRadius(), _ringReserve(0)),
      .secondaryFocusedBorder = KestBorder::all({.color = _wash(destructive, _isDark() ? 0.4 : 0.2),
                                                 .offset = 3,
                                                 .radius = addedToCorners(controlRadius(), 3),
                                                 .width = 3}),
  });
  return KestButtonTheme::create(std::move(f));
}

KestButtonTheme::Ptr KestDefaultThemeVariant::outlineButtonTheme() const {
  KestButtonThemeFields f = buttonFields(*textTheme);
  f.backgroundColor = _fill(_isDark() ? KestSurfaceFill::input30 : KestSurfaceFill::background);
  f.hoverBackgroundColor = _fill(_isDark() ? KestSurfaceFill::input50 : KestSurfaceFill::muted);
  f.foregroundColor = f.hoverForegroundColor = colorScheme->foreground();
  // The outline button has a visible side, in the input colour for dark schemes and the border
  // colour for light ones. Its shadow list is set explicitly to none, not left unset.
  f.decoration = KestDecoration::create({
      .border = KestBorder::all({.color = _isDark() ? colorScheme->input() : colorScheme->border(),
                                 .padding = _ringReserve(1),
                                 .radius = controlRadius(),
                                 .width = 1}),
      .shadows = kestNoShadows(),
  });
  return KestButtonTheme::create(std::move(f));
}

KestButtonTheme::Ptr KestDefaultThemeVariant::secondaryButtonTheme() const {
  KestButtonThemeFields f = buttonFields(*textTheme);
  f.backgroundColor = colorScheme->secondary();
  // Moves 5% of the way from the secondary colour to the foreground, so the hover shifts toward
  // the text colour in dark and light schemes alike.
  f.hoverBackgroundColor = Color::lerp(colorScheme->secondary(), colorScheme->foreground(), 0.05);
  f.foregroundColor = f.hoverForegroundColor = colorScheme->secondaryForeground();
  f.decoration = KestDecoration::create({.border = zeroBorder(controlRadius(), _ringReserve(0))});
  return KestButtonTheme::create(std::move(f));
}

KestButtonTheme::Ptr KestDefaultThemeVariant::ghostButtonTheme() const {
  KestButtonThemeFields f = buttonFields(*textTheme);
  // Only the hover background is set; the resting one stays unset, which is what makes the button
  // a ghost.
  f.hoverBackgroundColor = _isDark() ? _wash(colorScheme->muted(), 0.5) : colorScheme->muted();
  f.foregroundColor = f.hoverForegroundColor = colorScheme->foreground();
  f.decoration = KestDecoration::create({.border = zeroBorder(controlRadius(), _ringReserve(0))});
  return KestButtonTheme::create(std::move(f));
}

KestButtonTheme::Ptr KestDefaultThemeVariant::linkButtonTheme() const {
  KestButtonThemeFields f = buttonFields(*textTheme);
  // A link has no background and no decoration. Its colour stays the same on hover, so the
  // underline is the sign of hovering.
  f.foregroundColor = f.hoverForegroundColor = colorScheme->primary();
  f.hoverTextDecoration = TextDecoration::underline();
  return KestButtonTheme::create(std::move(f));
}

KestButtonSizesTheme::Ptr KestDefaultThemeVariant::buttonSizesTheme() const {
  const EdgeInsets text = EdgeInsets::symmetric(10, 0);
  // Text buttons leave the width unset, while the icon entries set it equal to the height, as in
  // 32 by 32, and take no padding. Only sm has a smaller icon, 14 against 16.
  return KestButtonSizesTheme::create({
      .regular = sizeEntry(32, text, std::nullopt, 16),
      .sm = sizeEntry(28, text, std::nullopt, 14),
      .lg = sizeEntry(36, text, std::nullopt, 16),
      .icon = sizeEntry(32, EdgeInsets::zero(), 32, 16),
      .iconSm = sizeEntry(28, EdgeInsets::zero(), 28, 16),
      .iconLg = sizeEntry(36, EdgeInsets::zero(), 36, 16),
  });
}

} // namespace kest
