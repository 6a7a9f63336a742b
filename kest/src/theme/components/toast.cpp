/*
 * Builds the primary and destructive toast themes through one local helper. Each method picks a
 * fill and a text colour from the scheme, and the helper adds the layout, icon, border and shadows
 * that both share.
 */
#include "kest/src/theme/components/toast.h"

#include "kest/src/theme/components/component_support.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestToastTheme, KEST_TOAST_THEME_FIELDS)

namespace {

// The two toasts differ in the fill and the text colour only.
KestToastTheme::Ptr toastTheme(const KestTextTheme &text, Color fill, Color textColor,
                               Color border) {
  // The title takes textColor as given and the description the same colour at 0.9 opacity, so both
  // follow the fill's matching foreground.
  return KestToastTheme::create({
      .backgroundColor = fill,
      .closeIconData = kKestCloseIcon,
      .alignment = alignment::bottomRight,
      .crossAxisAlignment = CrossAxisAlignment::center,
      .showCloseIconOnlyWhenHovered = true,
      .titleStyle = kRole14Medium.apply(text.muted()).copyWith({.color = textColor}),
      .descriptionStyle =
          kRole14.apply(text.muted()).copyWith({.color = textColor.withOpacity(0.9)}),
      .actionPadding = EdgeInsets::directional(16, 0, 0, 0),
      .border = KestBorder::all({.color = border, .width = 1}),
      .shadows = kestLargeShadows(),
      .padding = EdgeInsets::directional(24, 24, 32, 24),
      .mainAxisAlignment = MainAxisAlignment::spaceBetween,
      .mainAxisSize = MainAxisSize::max,
  });
}

} // namespace

KestToastTheme::Ptr KestDefaultThemeVariant::primaryToastTheme() const {
  return toastTheme(*textTheme, colorScheme->background(), colorScheme->foreground(),
                    _surfaceBorderColorOf(*colorScheme));
}

KestToastTheme::Ptr KestDefaultThemeVariant::destructiveToastTheme() const {
  // The fill and its foreground must come from the same pair, since the helper does not check
  // their contrast. The border is the surface one, as in the primary toast.
  return toastTheme(*textTheme, colorScheme->destructive(), colorScheme->destructiveForeground(),
                    _surfaceBorderColorOf(*colorScheme));
}

} // namespace kest
