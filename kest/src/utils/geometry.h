/*
 * Gives the layout and painting vocabulary: small value types for positions, sizes, corners,
 * insets, alignments and limits. They are plain aggregates compared field by field, with zero as
 * the usual default. Types that know text direction hold absolute and start/end parts side by
 * side; build them through the factories, scale or interpolate them freely, then call `resolve`
 * with a direction to get absolute values. Each static `lerp` takes optional ends and answers
 * nothing only when both are absent.
 */
#pragma once

#include "kest/src/utils/enums.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <optional>

namespace kest {

// Stands for "no upper limit" in `BoxConstraints`, whose scaling and interpolation treat it
// specially.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Offset {
  double dx = 0;
  double dy = 0;

  // Besides direct use, this is what lets `lerp` fade an offset in or out when one end is absent.
  Offset operator*(double f) const { return {dx * f, dy * f}; }
  Offset operator+(const Offset &o) const { return {dx + o.dx, dy + o.dy}; }
  // Equality is exact on doubles, here and in the types below, so results of different roundings
  // compare unequal.
  bool operator==(const Offset &) const = default;
  static std::optional<Offset> lerp(const std::optional<Offset> &a, const std::optional<Offset> &b,
                                    double t);
};

struct Size {
  double width = 0;
  double height = 0;

  bool operator==(const Size &) const = default;
  static std::optional<Size> lerp(const std::optional<Size> &a, const std::optional<Size> &b,
                                  double t);
};

// An elliptical corner radius.
struct Radius {
  double x = 0;
  double y = 0;

  static constexpr Radius circular(double r) { return {r, r}; }
  static constexpr Radius elliptical(double x, double y) { return {x, y}; }
  Radius operator*(double f) const { return {x * f, y * f}; }
  Radius operator+(const Radius &o) const { return {x + o.x, y + o.y}; }
  // Both axes must be zero; {4, 0} is not a zero radius.
  bool isZero() const { return x == 0 && y == 0; }
  bool operator==(const Radius &) const = default;
};

// Corner radii given by absolute corners, by text-direction-relative
// corners, or both (the sum applies once resolved).
struct BorderRadius {
  // The two rows are added corner by corner in `resolve`, so a corner given in both gets the sum
  // of its radii.
  Radius topLeft, topRight, bottomLeft, bottomRight;
  Radius topStart, topEnd, bottomStart, bottomEnd;

  static BorderRadius all(Radius r) { return only(r, r, r, r); }
  static BorderRadius circular(double r) { return all(Radius::circular(r)); }
  // Mind the order: top left, top right, bottom left, bottom right, by rows and not clockwise.
  static BorderRadius only(Radius topLeft, Radius topRight, Radius bottomLeft, Radius bottomRight);
  static BorderRadius directional(Radius topStart, Radius topEnd, Radius bottomStart,
                                  Radius bottomEnd);
  static BorderRadius zero() { return {}; }

  // Absolute corners for the text direction.
  BorderRadius resolve(TextDirection direction) const;
  // Every corner (both radii) multiplied by the factor.
  BorderRadius operator*(double factor) const;
  // Looks at all eight stored radii, not at the sums they resolve to.
  bool isZero() const;
  // Judged by value: a radius built with `directional` from zeros only does not count as
  // directional.
  bool isDirectional() const;
  // Every corner that is not zero grown by the amount in both radii.
  BorderRadius grownNonZero(double amount) const;
  // Every corner grown by the amount, clamped at zero.
  BorderRadius grownClamped(double amount) const;

  // Compares the stored parts, so `only` and `directional` with the same non-zero radii differ
  // even where they resolve alike.
  bool operator==(const BorderRadius &) const = default;
  static std::optional<BorderRadius> lerp(const std::optional<BorderRadius> &a,
                                          const std::optional<BorderRadius> &b, double t);
  QString toString() const;
};

// Insets given as left/right, start/end (text-direction relative), or both.
struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  // Added to left and right by `resolve`, swapped for right-to-left.
  double start = 0, end = 0;

  static EdgeInsets all(double v) { return fromLTRB(v, v, v, v); }
  static EdgeInsets fromLTRB(double l, double t, double r, double b) { return {l, t, r, b, 0, 0}; }
  // Each argument is the inset of one side, not the total: symmetric(16, 8) has `horizontal()` 32
  // and `vertical()` 16.
  static EdgeInsets symmetric(double horizontal, double vertical) {
    return fromLTRB(horizontal, vertical, horizontal, vertical);
  }
  // Top and bottom have no relative form, so they go into the absolute fields while left and right
  // stay 0.
  static EdgeInsets directional(double start, double top, double end, double bottom) {
    return {0, top, 0, bottom, start, end};
  }
  static EdgeInsets zero() { return {}; }

  EdgeInsets resolve(TextDirection direction) const;
  // Start and end each land on one side whatever the direction, so the total is right without
  // resolving first.
  double horizontal() const { return left + right + start + end; }
  double vertical() const { return top + bottom; }
  EdgeInsets operator*(double f) const;
  bool operator==(const EdgeInsets &) const = default;
  static std::optional<EdgeInsets> lerp(const std::optional<EdgeInsets> &a,
                                        const std::optional<EdgeInsets> &b, double t);
  QString toString() const;
};

// An alignment with an absolute x, a text-direction-relative start and a y,
// each from -1 to 1 (the sum of x and the resolved start applies).
struct Alignment {
  double x = 0;
  double start = 0;
  double y = 0;

  // Fills the fields in the order x, start, y; `start` sits in the middle, so a bare two-value
  // brace would set the wrong one.
  static constexpr Alignment xy(double x, double y) { return {x, 0, y}; }
  static constexpr Alignment directional(double start, double y) { return {0, start, y}; }

  // Absolute x for the text direction (start becomes -x for right-to-left).
  Alignment resolve(TextDirection direction) const;
  // Scaling pulls toward the centre, as 0 is the middle on both axes; an absent end in `lerp`
  // therefore acts like `center`.
  Alignment operator*(double f) const { return {x * f, start * f, y * f}; }
  bool operator==(const Alignment &) const = default;
  static std::optional<Alignment> lerp(const std::optional<Alignment> &a,
                                       const std::optional<Alignment> &b, double t);
};

namespace alignment {
// y runs downward: -1 is the top edge and 1 the bottom.
inline constexpr Alignment topLeft = Alignment::xy(-1, -1);
inline constexpr Alignment topCenter = Alignment::xy(0, -1);
inline constexpr Alignment topRight = Alignment::xy(1, -1);
inline constexpr Alignment centerLeft = Alignment::xy(-1, 0);
inline constexpr Alignment center = Alignment::xy(0, 0);
inline constexpr Alignment centerRight = Alignment::xy(1, 0);
inline constexpr Alignment bottomLeft = Alignment::xy(-1, 1);
inline constexpr Alignment bottomCenter = Alignment::xy(0, 1);
inline constexpr Alignment bottomRight = Alignment::xy(1, 1);
// These keep x at 0 and need `resolve`: `topStart` becomes x = -1 in left-to-right text and x = 1
// in right-to-left, the same as `topRight`.
inline constexpr Alignment topStart = Alignment::directional(-1, -1);
inline constexpr Alignment topEnd = Alignment::directional(1, -1);
inline constexpr Alignment centerStart = Alignment::directional(-1, 0);
inline constexpr Alignment centerEnd = Alignment::directional(1, 0);
inline constexpr Alignment bottomStart = Alignment::directional(-1, 1);
inline constexpr Alignment bottomEnd = Alignment::directional(1, 1);
} // namespace alignment

// The defaults allow any size from zero up without limit.
struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = kInfinity;
  double minHeight = 0;
  double maxHeight = kInfinity;

  // Infinite limits stay infinite even for a factor of 0.
  BoxConstraints operator*(double f) const;
  bool operator==(const BoxConstraints &) const = default;
  static std::optional<BoxConstraints> lerp(const std::optional<BoxConstraints> &a,
                                            const std::optional<BoxConstraints> &b, double t);
};

std::size_t hashValue(const Offset &v);
std::size_t hashValue(const Size &v);
std::size_t hashValue(const Radius &v);
std::size_t hashValue(const BorderRadius &v);
std::size_t hashValue(const EdgeInsets &v);
std::size_t hashValue(const Alignment &v);
std::size_t hashValue(const BoxConstraints &v);

} // namespace kest
