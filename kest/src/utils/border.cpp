/*
 * Merges, blends, converts and paints the kit's borders. A side's fields stay optional through
 * copyWith, merge and lerp, and get their defaults when toBorder turns them into toolkit sides.
 * The resulting KestBoxBorder chooses at paint time between the toolkit's painting and a masked
 * one, and KestOutwardBorderPainter paints through it on a box grown by its offset.
 */
#include "kest/src/utils/border.h"

#include "kest/src/utils/number_format.h"
#include "kest/src/utils/paint.h"

#include <QPainter>

#include <cmath>

namespace kest {

namespace {

template <class T> QString textOf(const std::optional<T> &v) {
  return v ? v->toString() : QStringLiteral("null");
}

} // namespace

KEST_THEME_FIELDS_DEFINE(KestBorder, KEST_BORDER_FIELDS)

KestBorderSide KestBorderSide::copyWith(const KestBorderSide &patch) const {
  // An absent field in the patch keeps the current value, so a patch can change a set field but
  // not clear it.
  return {patch.color ? patch.color : color, patch.width ? patch.width : width,
          patch.strokeAlign ? patch.strokeAlign : strokeAlign};
}

std::optional<KestBorderSide> KestBorderSide::lerp(const std::optional<KestBorderSide> &a,
                                                   const std::optional<KestBorderSide> &b,
                                                   double t) {
  if (!a && !b)
    return std::nullopt;
  // A missing side blends as one with all three fields absent, leaving the absent cases to the
  // field blends.
  KestBorderSide x = a.value_or(KestBorderSide{}), y = b.value_or(KestBorderSide{});
  return KestBorderSide{Color::lerp(x.color, y.color, t), lerpDouble(x.width, y.width, t),
                        lerpDouble(x.strokeAlign, y.strokeAlign, t)};
}

BorderSide KestBorderSide::toBorderSide() const {
  Color c = color.value_or(kTransparent);
  // Any width other than 0 counts, NaN and negative ones included. Without one the stroke
  // alignment is dropped but the colour is kept.
  if (width && *width != 0)
    return {c, *width, BorderStyle::solid, strokeAlign.value_or(-1.0)};
  return {c, 0.0, BorderStyle::none, -1.0};
}

QString KestBorderSide::toString() const {
  return QStringLiteral("KestBorderSide(color: %1, width: %2, strokeAlign: %3)")
      .arg(textOf(color), formatNumber(width), formatNumber(strokeAlign));
}

std::size_t hashValue(const KestBorderSide &v) {
  auto opt = [](const auto &o) { return o ? hashValue(*o) : kAbsentHash; };
  return hashAll(opt(v.color), opt(v.width), opt(v.strokeAlign));
}

KestBorder::Ptr KestBorder::all(const AllArgs &args) {
  // The sides are present even when colour and width are both absent, so this gives four empty
  // sides rather than missing ones.
  KestBorderSide side{args.color, args.width, std::nullopt};
  return create({.padding = args.padding,
                 .radius = args.radius,
                 .top = side,
                 .right = side,
                 .bottom = side,
                 .left = side,
                 .offset = args.offset});
}

KestBorder::Ptr KestBorder::copyWith(const Fields &patch, std::optional<bool> merge) const {
  return create(patched(patch), merge.value_or(canMerge));
}

// A null other returns this same object and an unmergeable one returns itself, both without a
// copy. Otherwise the result can merge, even if this border could not.
KestBorder::Ptr KestBorder::merge(const Ptr &other) const {
  if (!other)
    return shared_from_this();
  if (!other->canMerge)
    return other;
  // The contract replaces border sides; a border merges them side by side.
  Fields fields = merged(*this, *other);
  auto side = [](const std::optional<KestBorderSide> &mine,
                 const std::optional<KestBorderSide> &theirs) {
    // A side of red and width 2 merged with one that sets just width 1 becomes red with width 1.
    // If this border lacks the side, the other's is taken as it is, absent or not.
    return mine ? std::optional(mine->merge(theirs.value_or(KestBorderSide{}))) : theirs;
  };
  fields.top = side(top, other->top);
  fields.right = side(right, other->right);
  fields.bottom = side(bottom, other->bottom);
  fields.left = side(left, other->left);
  return create(std::move(fields), true);
}

KestBorder::Ptr KestBorder::lerp(const Ptr &a, const Ptr &b, double t) {
  // This also returns when both are null, so below at least one is set and reading a's flag when b
  // is null is valid.
  if (a == b)
    return a;
  // A missing side counts as a border with every field absent.
  static const Fields none;
  // The flag does not blend: b's holds for every t, and a's counts just when there is no b.
  bool canMerge = b ? b->canMerge : a->canMerge;
  return create(lerped(a ? *a : none, b ? *b : none, t), canMerge);
}

bool KestBorder::hasBorder() const {
  for (const auto *side : {&top, &right, &bottom, &left})
    if (*side && (*side)->width && *(*side)->width != 0)
      return true;
  return false;
}

// A missing side becomes the black none side, while a present side without a width becomes a none
// side of its own colour. Four invisible sides can therefore still differ from each other.
KestBoxBorder KestBorder::toBorder() const {
  auto convert = [](const std::optional<KestBorderSide> &side) {
    return side ? side->toBorderSide() : BorderSide::none();
  };
  return KestBoxBorder(BoxBorder{convert(top), convert(right), convert(bottom), convert(left)});
}

bool KestBorder::operator==(const KestBorder &other) const {
  return this == &other || (canMerge == other.canMerge && fieldsEqual(other));
}

std::size_t KestBorder::hash() const {
  // The flag is part of the seed because equality compares it as well as the fields.
  return fieldsHash(hashCombine(hashOfType<KestBorder>(), hashValue(canMerge)));
}

QString KestBorder::toString() const {
  return QStringLiteral("KestBorder(canMerge: %1, padding: %2, radius: %3, top: %4, right: %5, "
                        "bottom: %6, left: %7, offset: %8)")
      .arg(canMerge ? QStringLiteral("true") : QStringLiteral("false"), textOf(padding),
           textOf(radius), textOf(top), textOf(right), textOf(bottom), textOf(left),
           formatNumber(offset));
}

// None sides are skipped whatever their colour. Red sides of widths 1 and 3 beside two none sides
// pass; a red and a blue side do not, nor does a solid side of width 0 in a border that is not
// uniform.
bool KestBoxBorder::radiusSafeForSuper() const {
  if (isUniform())
    return true;
  std::optional<Color> colour;
  bool allNone = true;
  for (const BorderSide *s : {&top, &right, &bottom, &left}) {
    if (s->style == BorderStyle::none)
      continue;
    allNone = false;
    if (s->width == 0)
      return false;
    if (colour && !(*colour == s->color))
      return false;
    colour = s->color;
  }
  return allNone || colour.has_value();
}

void KestBoxBorder::paint(QPainter &painter, const QRectF &rect, TextDirection direction,
                          BoxShape shape, const std::optional<BorderRadius> &borderRadius) const {
  std::optional<BorderRadius> resolved;
  if (borderRadius)
    resolved = borderRadius->resolve(direction);
  // Circles, absent or zero radii and borders the toolkit can round go to the plain painting
  // below. The radii are tested after being resolved for the text direction.
  if (shape == BoxShape::rectangle && resolved && !resolved->isZero() && !radiusSafeForSuper()) {
    // The clip rounds the outer corners; the bands' inner edges stay square.
    paintMasked(painter, rect, roundedRectPath(rect, *resolved), MaskMode::keepInside,
                [&](QPainter &layer) { paintSquareSides(layer, rect, *this); });
    return;
  }
  paintBoxBorder(painter, rect, *this, shape, resolved);
}

void KestOutwardBorderPainter::paint(QPainter &painter, const QSizeF &size) const {
  // An offset of 2 around a 100 by 40 box gives a 104 by 44 rect starting at (-2, -2).
  QRectF rect(QPointF(-offset, -offset), QSizeF(size.width() + 2 * offset,
                                                size.height() + 2 * offset));
  border.paint(painter, rect, textDirection, BoxShape::rectangle, borderRadius);
}

bool KestOutwardBorderPainter::shouldRepaint(const KestOutwardBorderPainter &old) const {
  // KestBoxBorder adds no fields, so comparing the sides as a BoxBorder covers everything it
  // paints.
  return !(static_cast<const BoxBorder &>(border) == old.border) || !(offset == old.offset) ||
         !(borderRadius == old.borderRadius) || textDirection != old.textDirection;
}

} // namespace kest
