/*
 * Builds the pagination theme: a centred row with a gap of 4 and the muted text style, used
 * without a role applied.
 */
#include "kest/src/theme/components/pagination.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KEST_THEME_DEFINE(KestPaginationTheme, KEST_PAGINATION_THEME_FIELDS)

KestPaginationTheme::Ptr KestDefaultThemeVariant::paginationTheme() const {
  return KestPaginationTheme::create({
      .gap = 4,
      .mainAxisAlignment = MainAxisAlignment::center,
      .textStyle = textTheme->muted(),
  });
}

} // namespace kest
