#pragma once

#include "kest/src/utils/geometry.h"

#include <QString>

#include <memory>
#include <optional>

namespace kest {

// Where a floating child sits in a stack, by distances from its edges.
struct KestPosition {
  std::optional<double> top;
  std::optional<double> left;
  std::optional<double> right;
  std::optional<double> bottom;

  // 8 from the top and from the end edge of the text direction.
  static KestPosition directional(TextDirection direction);
  // b's top, left and right whatever t (all absent when b is absent).
  static std::optional<KestPosition> lerp(const std::optional<KestPosition> &a,
                                          const std::optional<KestPosition> &b, double t);

  // Compares top, left and right (the system never sets bottom).
  bool operator==(const KestPosition &o) const {
    return top == o.top && left == o.left && right == o.right;
  }
  QString toString() const;
};

std::size_t hashValue(const KestPosition &v);

// The base of the three ways a portal places an overlay.
class KestAnchorBase {
public:
  virtual ~KestAnchorBase() = default;
};

// A placement computed from the laid-out sizes, with an optional fallback
// tried when the overlay does not fit vertically.
class KestAnchorAuto final : public KestAnchorBase {
public:
  KestAnchorAuto(Offset offset, Alignment overlayAlignment, Alignment targetAlignment,
                 std::shared_ptr<const KestAnchorAuto> fallback = nullptr)
      : offset(offset), overlayAlignment(overlayAlignment), targetAlignment(targetAlignment),
        fallback(std::move(fallback)) {}

  Offset offset;
  Alignment overlayAlignment;
  Alignment targetAlignment;
  std::shared_ptr<const KestAnchorAuto> fallback;

  // The placement point relative to the target's top-left corner.
  Offset placement(Size target, Size overlay, TextDirection direction) const;

  // Opens below (0, 4) with the above anchor as fallback; and the reverse.
  static const KestAnchorAuto &below();
  static const KestAnchorAuto &above();

  bool operator==(const KestAnchorAuto &o) const;
};

// A manual placement that follows the target.
class KestAnchor final : public KestAnchorBase {
public:
  KestAnchor(Alignment targetAlignment, Alignment overlayAlignment, Offset offset)
      : targetAlignment(targetAlignment), overlayAlignment(overlayAlignment), offset(offset) {}
  Alignment targetAlignment;
  Alignment overlayAlignment;
  Offset offset;
  bool operator==(const KestAnchor &o) const {
    return targetAlignment == o.targetAlignment && overlayAlignment == o.overlayAlignment &&
           offset == o.offset;
  }
};

// A global position at which the overlay is laid out.
class KestGlobalAnchor final : public KestAnchorBase {
public:
  explicit KestGlobalAnchor(Offset offset) : offset(offset) {}
  Offset offset;
  bool operator==(const KestGlobalAnchor &o) const { return offset == o.offset; }
};

std::size_t hashValue(const KestAnchorAuto &v);
std::size_t hashValue(const KestAnchor &v);
std::size_t hashValue(const KestGlobalAnchor &v);

} // namespace kest
