/*
 * Gives avatars a 32 by 32 circle filled with the muted colour of the scheme the variant holds
 * when called.
 */
#include "kest/src/theme/components/avatar.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestAvatarTheme, KEST_AVATAR_THEME_FIELDS)

KestAvatarTheme::Ptr KestDefaultThemeVariant::avatarTheme() const {
  return KestAvatarTheme::create({
      .size = Size{32, 32},
      .shape = ShapeBorder::circle(),
      .backgroundColor = colorScheme->muted(),
  });
}

} // namespace kest
