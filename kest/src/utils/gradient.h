#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/geometry.h"

#include <optional>
#include <vector>

namespace kest {

// A linear gradient from `begin` to `end`; `stops` (0 to 1, one per colour)
// spread the colours evenly when absent. Themes switch gradients whole.
struct LinearGradient {
  Alignment begin = alignment::centerLeft;
  Alignment end = alignment::centerRight;
  std::vector<Color> colors;
  std::optional<std::vector<double>> stops;

  bool operator==(const LinearGradient &) const = default;
};

std::size_t hashValue(const LinearGradient &v);

} // namespace kest
