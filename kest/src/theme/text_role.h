#pragma once

#include "kest/src/utils/text_style.h"

#include <QString>

#include <optional>

namespace kest {

// Reshapes a text style to a size, optionally a weight, and a line height
// (its own, else one chosen by size).
struct KestTextRole {
  double size = 14;
  std::optional<FontWeight> weight;
  std::optional<double> height;

  TextStyle apply(const TextStyle &style) const;
  // The line height used when the role has none: 4/3 up to 12, 20/14 up to
  // 14, 1.5 up to 16, 28/18 up to 18, 1.5 above (and for NaN).
  static double lineHeightForSize(double size);

  bool operator==(const KestTextRole &) const = default;
  QString toString() const;
};

std::size_t hashValue(const KestTextRole &v);

} // namespace kest
