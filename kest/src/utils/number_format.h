#pragma once

#include <QString>

#include <optional>

namespace kest {

// The text form of a number as the kit's diagnostics write it: integral
// values keep one decimal ("8.0"), others the shortest round-trip form
// ("0.5", "13.8"), and "NaN", "Infinity", "-Infinity".
QString formatNumber(double value);
// As above, "null" when absent.
QString formatNumber(const std::optional<double> &value);

} // namespace kest
