/*
 * Builds the plain and the outlined toggle theme through one local helper. The two differ only in
 * the border width, 0 or 1, and in the reserve worked out for that width; the helper derives the
 * border colour and the shadow list from the width.
 */
#include "kest/src/theme/components/toggle.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestToggleTheme, KEST_TOGGLE_THEME_FIELDS)

namespace {

// A toggle around a border of the given width; a visible border comes with
// an (empty) shadow list, an invisible one with none.
KestToggleTheme::Ptr toggleTheme(const KestColorScheme &scheme, const KestTextTheme &text,
                                 const BorderRadius &radius, double width,
                                 const std::optional<EdgeInsets> &reserve) {
  const Color muted = scheme.muted(), foreground = scheme.foreground();
  // With width 0 the border colour is nullopt and the shadows are null; with width 1 they are
  // input() and the empty list. Wrapping the colour in std::optional gives both branches of the
  // conditional one type.
  return KestToggleTheme::create({
      .color2 = muted,
      .color3 = muted,
      .color4 = muted,
      .color5 = foreground,
      .color6 = foreground,
      .color7 = foreground,
      .padding = EdgeInsets::symmetric(10, 0),
      .decoration = KestDecoration::create({
          .border = KestBorder::all({.color = width != 0 ? std::optional(scheme.input())
                                                         : std::nullopt,
                                     .padding = reserve,
                                     .radius = radius,
                                     .width = width}),
          .shadows = width != 0 ? kestNoShadows() : nullptr,
      }),
      .textStyle = kRole14Medium.apply(text.small()),
      .gap = 6,
      .height = 32,
  });
}

} // namespace

KestToggleTheme::Ptr KestDefaultThemeVariant::toggleTheme() const {
  // The kest:: prefix is needed, because inside the class the plain name finds this method and
  // hides the helper.
  return kest::toggleTheme(*colorScheme, *textTheme, controlRadius(), 0, _ringReserve(0));
}

KestToggleTheme::Ptr KestDefaultThemeVariant::outlineToggleTheme() const {
  // The width is passed twice, to the helper and to _ringReserve(), and the two must stay equal or
  // the reserve no longer fits the border.
  return kest::toggleTheme(*colorScheme, *textTheme, controlRadius(), 1, _ringReserve(1));
}

} // namespace kest
