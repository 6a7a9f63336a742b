/*
 * Builds a slate scheme whose custom colours are moved into a new immutable map held by shared
 * pointer.
 */
#include "kest/src/theme/color_scheme/slate.h"

namespace kest {

std::shared_ptr<const KestSlateColorScheme>
KestSlateColorScheme::create(const Colors &colors, KestCustomColors custom) {
  return std::make_shared<const KestSlateColorScheme>(
      colors, std::make_shared<const KestCustomColors>(std::move(custom)));
}

} // namespace kest
