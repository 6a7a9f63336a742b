/*
 * Defines the collapsible theme and a shared default that is built on the first call and then
 * handed out by reference.
 */
#include "kest/src/theme/components/collapsible.h"

#include <chrono>

namespace kest {

KEST_THEME_DEFINE(KestCollapsibleTheme, KEST_COLLAPSIBLE_THEME_FIELDS)

const KestCollapsibleTheme::Ptr &kestCollapsibleThemeDefault() {
  static const KestCollapsibleTheme::Ptr theme = KestCollapsibleTheme::create({
      .duration = std::chrono::milliseconds(200),
      .curve = curves::easeInOut,
      .crossAxisAlignment = CrossAxisAlignment::stretch,
  });
  return theme;
}

} // namespace kest
