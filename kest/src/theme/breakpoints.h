#pragma once

#include <cstddef>
#include <memory>

namespace kest {

// A width threshold of one size class.
struct KestBreakpoint {
  enum class Size { tn, sm, md, lg, xl, xxl };
  Size size;
  double minWidth;

  bool operator==(const KestBreakpoint &) const = default;
  bool isAtLeast(const KestBreakpoint &other) const { return minWidth >= other.minWidth; }
};

// Minimum widths of the six sizes (the defaults unless given).
struct KestBreakpointWidths {
  double tn = 0;
  double sm = 640;
  double md = 768;
  double lg = 1024;
  double xl = 1280;
  double xxl = 1536;
};

// The responsive width thresholds, smallest first.
class KestBreakpoints final {
public:
  using Ptr = std::shared_ptr<const KestBreakpoints>;
  using Widths = KestBreakpointWidths;

  explicit KestBreakpoints(const Widths &widths = {});
  static Ptr create(const Widths &widths = {}) {
    return std::make_shared<const KestBreakpoints>(widths);
  }

  KestBreakpoint tn, sm, md, lg, xl, xxl;

  // The largest breakpoint whose minimum width the window reaches (tn below sm).
  const KestBreakpoint &of(double width) const;

  static Ptr lerp(const Ptr &a, const Ptr &b, double t);
  bool operator==(const KestBreakpoints &) const = default;
  std::size_t hash() const;
};

std::size_t hashValue(const KestBreakpoint &v);

} // namespace kest
