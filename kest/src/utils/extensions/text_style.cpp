/*
 * Lays one text style over another, then turns inherit on regardless of either.
 */
#include "kest/src/utils/extensions/text_style.h"

namespace kest {

TextStyle fallback(const TextStyle &style, const TextStyle &fallbackValues) {
  TextStyle r = fallbackValues.copyWith(style);
  r.inherit = true;
  return r;
}

} // namespace kest
