#pragma once

// The component-theme slots of the theme data that the components read.
// The theme data carries only its scheme and text theme for now, so the
// slots answer the default variant's records for that scheme.
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/spinner.h"
#include "kest/src/theme/data.h"
#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest::detail {

inline std::shared_ptr<const KestDefaultThemeVariant> variantOf(const KestThemeData &data) {
  return KestDefaultThemeVariant::create({data.colorScheme(), BorderRadius::circular(8),
                                          data.textTheme(), KestStyleTokens::lumo()});
}
inline KestSpinnerTheme::Ptr spinnerThemeOf(const KestThemeData &) {
  return kestSpinnerThemeDefault();
}
inline KestProgressTheme::Ptr progressThemeOf(const KestThemeData &data) {
  return variantOf(data)->progressTheme();
}

} // namespace kest::detail
