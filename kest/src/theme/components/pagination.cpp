#include "kest/src/theme/components/pagination.h"

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

KestPaginationTheme::Ptr KestDefaultThemeVariant::paginationTheme() const {
  return KestPaginationTheme::create({
      .gap = 4,
      .mainAxisAlignment = MainAxisAlignment::center,
      .textStyle = textTheme->muted(),
  });
}

} // namespace kest
