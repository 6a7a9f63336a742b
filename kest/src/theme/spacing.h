/*
 * Turns counts of grid steps into edge insets by multiplying each count by the step length, so at
 * the default step of 4 a symmetric 3 by 1.5 gives insets of 12 and 6.
 */
#pragma once

#include "kest/src/utils/geometry.h"
#include "kest/src/utils/hash.h"
#include "kest/src/utils/number_format.h"

#include <QString>

namespace kest {

// The spacing grid: every operation counts in units of one step.
struct KestSpacing {
  double step = 4;

  EdgeInsets all(double units) const { return EdgeInsets::all(units * step); }
  struct Symmetric {
    double horizontal = 0;
    double vertical = 0;
  };
  EdgeInsets symmetric(Symmetric units) const {
    return EdgeInsets::symmetric(units.horizontal * step, units.vertical * step);
  }
  // A side the caller does not name stays 0.
  struct Only {
    double top = 0;
    double bottom = 0;
  };
  // Left and right are fixed at 0; a top of 2 units at step 4 gives 8.
  EdgeInsets only(Only units) const {
    return EdgeInsets::fromLTRB(0, units.top * step, 0, units.bottom * step);
  }
  struct Directional {
    double start = 0;
    double end = 0;
  };
  EdgeInsets directional(Directional units) const {
    return EdgeInsets::directional(units.start * step, 0, units.end * step, 0);
  }

  bool operator==(const KestSpacing &) const = default;
  QString toString() const {
    return QStringLiteral("KestSpacing(step: %1)").arg(formatNumber(step));
  }
};

inline std::size_t hashValue(const KestSpacing &v) { return hashValue(v.step); }

} // namespace kest
