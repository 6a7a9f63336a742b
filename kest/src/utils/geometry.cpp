/*
 * Carries out the resolving, scaling, interpolating, printing and hashing of the geometry values.
 * Operations answer new values and change nothing in place. Direction-relative parts are kept
 * apart from absolute ones through scaling and interpolation, and only `resolve` folds them
 * together once a text direction is known. Interpolation of optional values goes through
 * `lerpScaled`, which multiplies the one present side or hands both to a per-type mix; `Size`
 * follows the same cases by hand.
 */
#include "kest/src/utils/geometry.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"
#include "kest/src/utils/number_format.h"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// The toolkit's interpolation of optional values: an absent side scales the
// other toward or from nothing.
template <class T, class Mix>
std::optional<T> lerpScaled(const std::optional<T> &a, const std::optional<T> &b, double t,
                            Mix mix) {
  if (!a && !b)
    return std::nullopt;
  // With `a` absent, `b` grows in from zero: Offset{10, 20} at t = 0.25 gives {2.5, 5}. At t = 0
  // the result is a zero value, not an absent one.
  if (!a)
    return *b * t;
  // The mirror case fades `a` out: Offset{10, 20} at t = 0.25 gives {7.5, 15}.
  if (!b)
    return *a * (1.0 - t);
  return mix(*a, *b);
}

Radius lerpRadius(const Radius &a, const Radius &b, double t) {
  return {lerpDouble(a.x, b.x, t), lerpDouble(a.y, b.y, t)};
}

// The zero comes first in each `std::max`, so a NaN also ends as 0, because comparing 0 < NaN is
// false and the first argument is kept.
Radius clampedRadius(Radius r) { return {std::max(0.0, r.x), std::max(0.0, r.y)}; }

// Infinity times 0 is NaN, so an unbounded limit is passed through untouched whatever the factor.
double scaleKeepingInfinity(double v, double f) { return std::isinf(v) ? v : v * f; }

// The choice rests on `a` alone: when it is not finite the answer is kInfinity for every `t`,
// which avoids arithmetic between two infinities and the NaN it can give.
double lerpKeepingInfinity(double a, double b, double t) {
  return std::isfinite(a) ? lerpDouble(a, b, t) : kInfinity;
}

QString radiusText(const Radius &r) {
  return r.x == r.y ? QStringLiteral("Radius.circular(%1)").arg(formatNumber(r.x))
                    : QStringLiteral("Radius.elliptical(%1, %2)")
                          .arg(formatNumber(r.x), formatNumber(r.y));
}

} // namespace

std::optional<Offset> Offset::lerp(const std::optional<Offset> &a, const std::optional<Offset> &b,
                                   double t) {
  return lerpScaled(a, b, t, [t](const Offset &x, const Offset &y) {
    return Offset{lerpDouble(x.dx, y.dx, t), lerpDouble(x.dy, y.dy, t)};
  });
}

// `Size` has no `operator*`, which `lerpScaled` needs, so the absent cases are written out here.
std::optional<Size> Size::lerp(const std::optional<Size> &a, const std::optional<Size> &b,
                               double t) {
  // Dereferences `s` unchecked; the tests below make sure the side passed in is present.
  auto scale = [](const std::optional<Size> &s, double f) -> std::optional<Size> {
    return Size{s->width * f, s->height * f};
  };
  if (!a && !b)
    return std::nullopt;
  if (!a)
    return scale(b, t);
  if (!b)
    return scale(a, 1.0 - t);
  return Size{lerpDouble(a->width, b->width, t), lerpDouble(a->height, b->height, t)};
}

BorderRadius BorderRadius::only(Radius tl, Radius tr, Radius bl, Radius br) {
  BorderRadius r;
  r.topLeft = tl;
  r.topRight = tr;
  r.bottomLeft = bl;
  r.bottomRight = br;
  return r;
}

// The absolute corners stay zero, so after `resolve` the result consists of the start and end
// radii alone.
BorderRadius BorderRadius::directional(Radius ts, Radius te, Radius bs, Radius be) {
  BorderRadius r;
  r.topStart = ts;
  r.topEnd = te;
  r.bottomStart = bs;
  r.bottomEnd = be;
  return r;
}

// Start is the left side in left-to-right text and the right side otherwise. With topLeft 4,
// topStart 8 and topEnd 2, right-to-left gives topLeft 4 + 2 = 6 and topRight 0 + 8 = 8. The
// result has no directional part, so resolving it again changes nothing.
BorderRadius BorderRadius::resolve(TextDirection direction) const {
  bool ltr = direction == TextDirection::ltr;
  return only(topLeft + (ltr ? topStart : topEnd), topRight + (ltr ? topEnd : topStart),
              bottomLeft + (ltr ? bottomStart : bottomEnd),
              bottomRight + (ltr ? bottomEnd : bottomStart));
}

BorderRadius BorderRadius::operator*(double f) const {
  BorderRadius r;
  r.topLeft = topLeft * f;
  r.topRight = topRight * f;
  r.bottomLeft = bottomLeft * f;
  r.bottomRight = bottomRight * f;
  r.topStart = topStart * f;
  r.topEnd = topEnd * f;
  r.bottomStart = bottomStart * f;
  r.bottomEnd = bottomEnd * f;
  return r;
}

bool BorderRadius::isZero() const { return *this == BorderRadius{}; }

bool BorderRadius::isDirectional() const {
  return !topStart.isZero() || !topEnd.isZero() || !bottomStart.isZero() || !bottomEnd.isZero();
}

// A zero part must stay zero: it keeps square corners square, and it keeps the unused half of an
// absolute/directional pair from adding the amount a second time on `resolve`. A radius with one
// zero axis still counts as non-zero, so {4, 0} grown by 2 becomes {6, 2}.
BorderRadius BorderRadius::grownNonZero(double amount) const {
  auto grow = [amount](Radius r) {
    return r.isZero() ? r : Radius{r.x + amount, r.y + amount};
  };
  BorderRadius r;
  r.topLeft = grow(topLeft);
  r.topRight = grow(topRight);
  r.bottomLeft = grow(bottomLeft);
  r.bottomRight = grow(bottomRight);
  r.topStart = grow(topStart);
  r.topEnd = grow(topEnd);
  r.bottomStart = grow(bottomStart);
  r.bottomEnd = grow(bottomEnd);
  return r;
}

// Works on the absolute corners only and leaves the directional ones zero, so call it on a
// resolved value. Radius 4 grown by -6 gives 0, grown by -1 gives 3; a zero corner grows too,
// unlike in `grownNonZero`.
BorderRadius BorderRadius::grownClamped(double amount) const {
  Radius add{amount, amount};
  BorderRadius r;
  r.topLeft = clampedRadius(topLeft + add);
  r.topRight = clampedRadius(topRight + add);
  r.bottomLeft = clampedRadius(bottomLeft + add);
  r.bottomRight = clampedRadius(bottomRight + add);
  return r;
}

// All eight corners move separately, so the result can still be resolved for either direction.
// Halfway from topLeft 8 to topStart 8 holds 4 in each: 8 at the top left in left-to-right text, 4
// at both top corners in right-to-left.
std::optional<BorderRadius> BorderRadius::lerp(const std::optional<BorderRadius> &a,
                                               const std::optional<BorderRadius> &b, double t) {
  return lerpScaled(a, b, t, [t](const BorderRadius &x, const BorderRadius &y) {
    BorderRadius r;
    r.topLeft = lerpRadius(x.topLeft, y.topLeft, t);
    r.topRight = lerpRadius(x.topRight, y.topRight, t);
    r.bottomLeft = lerpRadius(x.bottomLeft, y.bottomLeft, t);
    r.bottomRight = lerpRadius(x.bottomRight, y.bottomRight, t);
    r.topStart = lerpRadius(x.topStart, y.topStart, t);
    r.topEnd = lerpRadius(x.topEnd, y.topEnd, t);
    r.bottomStart = lerpRadius(x.bottomStart, y.bottomStart, t);
    r.bottomEnd = lerpRadius(x.bottomEnd, y.bottomEnd, t);
    return r;
  });
}

QString BorderRadius::toString() const {
  // The short form needs both tests: equal absolute corners alone would hide a directional part.
  if (!isDirectional() && topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight)
    return QStringLiteral("BorderRadius.all(%1)").arg(radiusText(topLeft));
  // Passing the texts to one `arg` call fills the places in a single pass, so inserted text is not
  // searched for further markers. The bar parts absolute corners from directional ones.
  return QStringLiteral("BorderRadius(%1, %2, %3, %4 | %5, %6, %7, %8)")
      .arg(radiusText(topLeft), radiusText(topRight), radiusText(bottomLeft),
           radiusText(bottomRight), radiusText(topStart), radiusText(topEnd),
           radiusText(bottomStart), radiusText(bottomEnd));
}

// With left 2, start 10 and end 4, right-to-left gives left 2 + 4 = 6 and right 0 + 10 = 10. Top
// and bottom do not depend on direction.
EdgeInsets EdgeInsets::resolve(TextDirection direction) const {
  bool ltr = direction == TextDirection::ltr;
  return fromLTRB(left + (ltr ? start : end), top, right + (ltr ? end : start), bottom);
}

// The braces fill fields in declaration order, so reordering the struct's members would silently
// mix up the sides here.
EdgeInsets EdgeInsets::operator*(double f) const {
  return {left * f, top * f, right * f, bottom * f, start * f, end * f};
}

std::optional<EdgeInsets> EdgeInsets::lerp(const std::optional<EdgeInsets> &a,
                                           const std::optional<EdgeInsets> &b, double t) {
  return lerpScaled(a, b, t, [t](const EdgeInsets &x, const EdgeInsets &y) {
    return EdgeInsets{lerpDouble(x.left, y.left, t),   lerpDouble(x.top, y.top, t),
                      lerpDouble(x.right, y.right, t), lerpDouble(x.bottom, y.bottom, t),
                      lerpDouble(x.start, y.start, t), lerpDouble(x.end, y.end, t)};
  });
}

QString EdgeInsets::toString() const {
  if (start == 0 && end == 0)
    return QStringLiteral("EdgeInsets(%1, %2, %3, %4)")
        .arg(formatNumber(left), formatNumber(top), formatNumber(right), formatNumber(bottom));
  // The directional half prints fixed zeros for top and bottom, since those are stored once and
  // already appear in the first half.
  return QStringLiteral("EdgeInsets(%1, %2, %3, %4) + EdgeInsetsDirectional(%5, 0.0, %6, 0.0)")
      .arg(formatNumber(left), formatNumber(top), formatNumber(right), formatNumber(bottom),
           formatNumber(start), formatNumber(end));
}

// Right-to-left mirrors only `start`: start -1 becomes x = 1. The sum is not clamped, so x = 1
// with start = 1 resolves to 2 in left-to-right text.
Alignment Alignment::resolve(TextDirection direction) const {
  return xy(x + (direction == TextDirection::ltr ? start : -start), y);
}

std::optional<Alignment> Alignment::lerp(const std::optional<Alignment> &a,
                                         const std::optional<Alignment> &b, double t) {
  return lerpScaled(a, b, t, [t](const Alignment &p, const Alignment &q) {
    return Alignment{lerpDouble(p.x, q.x, t), lerpDouble(p.start, q.start, t),
                     lerpDouble(p.y, q.y, t)};
  });
}

BoxConstraints BoxConstraints::operator*(double f) const {
  return {scaleKeepingInfinity(minWidth, f), scaleKeepingInfinity(maxWidth, f),
          scaleKeepingInfinity(minHeight, f), scaleKeepingInfinity(maxHeight, f)};
}

// With one side absent the finite limits scale while infinite ones stay: a maxWidth of 100 fading
// in at t = 0.25 is 25, but an unbounded one is unbounded from t = 0.
std::optional<BoxConstraints> BoxConstraints::lerp(const std::optional<BoxConstraints> &a,
                                                   const std::optional<BoxConstraints> &b,
                                                   double t) {
  return lerpScaled(a, b, t, [t](const BoxConstraints &p, const BoxConstraints &q) {
    return BoxConstraints{lerpKeepingInfinity(p.minWidth, q.minWidth, t),
                          lerpKeepingInfinity(p.maxWidth, q.maxWidth, t),
                          lerpKeepingInfinity(p.minHeight, q.minHeight, t),
                          lerpKeepingInfinity(p.maxHeight, q.maxHeight, t)};
  });
}

// Each hash takes in the same fields that the type's defaulted equality compares. A field added to
// a struct must be added to its hash too, or values that differ only there will collide.
std::size_t hashValue(const Offset &v) { return hashAll(v.dx, v.dy); }
std::size_t hashValue(const Size &v) { return hashAll(v.width, v.height); }
std::size_t hashValue(const Radius &v) { return hashAll(v.x, v.y); }
std::size_t hashValue(const BorderRadius &v) {
  return hashAll(v.topLeft, v.topRight, v.bottomLeft, v.bottomRight, v.topStart, v.topEnd,
                 v.bottomStart, v.bottomEnd);
}
std::size_t hashValue(const EdgeInsets &v) {
  return hashAll(v.left, v.top, v.right, v.bottom, v.start, v.end);
}
std::size_t hashValue(const Alignment &v) { return hashAll(v.x, v.start, v.y); }
std::size_t hashValue(const BoxConstraints &v) {
  return hashAll(v.minWidth, v.maxWidth, v.minHeight, v.maxHeight);
}

} // namespace kest
