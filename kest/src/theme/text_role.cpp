/*
 * Turns a size-and-weight role into a concrete text style, and gives the role a printable form and
 * a hash over the same fields its equality compares.
 */
#include "kest/src/theme/text_role.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/number_format.h"

namespace kest {

double KestTextRole::lineHeightForSize(double size) {
  if (size <= 12)
    return 4.0 / 3.0;
  if (size <= 14)
    return 20.0 / 14.0;
  if (size <= 16)
    return 1.5;
  if (size <= 18)
    return 28.0 / 18.0;
  return 1.5;
}

TextStyle KestTextRole::apply(const TextStyle &style) const {
  TextStyle r = style;
  r.fontSize = size;
  if (weight)
    r.fontWeight = weight;
  // The incoming style's height is always replaced: size 16 without a role height gives 1.5.
  r.height = height.value_or(lineHeightForSize(size));
  return r;
}

QString KestTextRole::toString() const {
  // Height is left out, so roles differing only there print alike.
  return QStringLiteral("KestTextRole(%1, %2)")
      .arg(formatNumber(size), weight ? kest::toString(*weight) : QStringLiteral("null"));
}

std::size_t hashValue(const KestTextRole &v) {
  return hashAll(v.size, v.weight ? hashValue(*v.weight) : kAbsentHash,
                 v.height ? hashValue(*v.height) : kAbsentHash);
}

} // namespace kest
