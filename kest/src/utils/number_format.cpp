/*
 * Writes doubles as text that does not depend on the locale.
 */
#include "kest/src/utils/number_format.h"

#include <charconv>
#include <cmath>

namespace kest {

QString formatNumber(double value) {
  if (std::isnan(value))
    return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // From 1e21 on, integral values take the shortest form as well: 1e21 gives "1e+21", not a long
  // row of digits.
  if (value == std::trunc(value) && std::fabs(value) < 1e21)
    return QString::number(value, 'f', 1);
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString formatNumber(const std::optional<double> &value) {
  return value ? formatNumber(*value) : QStringLiteral("null");
}

} // namespace kest
