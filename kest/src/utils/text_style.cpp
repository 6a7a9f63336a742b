/*
 * Layers, blends and hashes text styles whose properties may each be absent. Merging lays one
 * style over another, with absent properties showing the style below. Blending mixes numbers,
 * colours and weights gradually and switches the rest at a step; when one whole style is missing,
 * a separate path fades the present one in or out. The hash folds in the properties in a fixed
 * order, with a marker for absent ones, so equal styles hash alike.
 */
#include "kest/src/utils/text_style.h"

#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// An absent value leaves the target alone, so a patch can replace a property but cannot clear it.
template <class T> void take(std::optional<T> &target, const std::optional<T> &given) {
  if (given)
    target = given;
}

// Interpolates a number that one side may lack: the present side stands in.
std::optional<double> lerpEither(const std::optional<double> &a, const std::optional<double> &b,
                                 double t) {
  if (!a && !b)
    return std::nullopt;
  return lerpDouble(a ? *a : *b, b ? *b : *a, t);
}

template <class T> std::optional<T> stepOrNone(const std::optional<T> &v, bool keep) {
  return keep ? v : std::nullopt;
}

// One side absent: colours and the weight fade, every other property is the
// present side's only where a step toward it would take it (`keep`): from the
// half-way point on when fading in, before it when fading out.
TextStyle lerpOneSided(const TextStyle &present, double towardPresent, bool keep) {
  TextStyle r;
  r.inherit = present.inherit;
  r.color = Color::lerp(std::nullopt, present.color, towardPresent);
  r.backgroundColor = Color::lerp(std::nullopt, present.backgroundColor, towardPresent);
  r.fontSize = stepOrNone(present.fontSize, keep);
  r.fontWeight = lerpFontWeight(std::nullopt, present.fontWeight, towardPresent);
  r.fontStyle = stepOrNone(present.fontStyle, keep);
  r.letterSpacing = stepOrNone(present.letterSpacing, keep);
  r.wordSpacing = stepOrNone(present.wordSpacing, keep);
  r.textBaseline = stepOrNone(present.textBaseline, keep);
  r.height = stepOrNone(present.height, keep);
  r.leadingDistribution = stepOrNone(present.leadingDistribution, keep);
  r.decoration = stepOrNone(present.decoration, keep);
  r.decorationColor = Color::lerp(std::nullopt, present.decorationColor, towardPresent);
  r.decorationStyle = stepOrNone(present.decorationStyle, keep);
  r.decorationThickness = stepOrNone(present.decorationThickness, keep);
  // The label and the inherit flag are copied at every t, unlike the stepped properties around
  // them.
  r.debugLabel = present.debugLabel;
  r.fontFamily = stepOrNone(present.fontFamily, keep);
  r.fontFamilyFallback = stepOrNone(present.fontFamilyFallback, keep);
  return r;
}

} // namespace

// Weights blend as indexes from 0 to 8, with an absent one counted as w400. Halfway between
// indexes 3 and 6 is 4.5, which rounds to 5.
std::optional<FontWeight> lerpFontWeight(const std::optional<FontWeight> &a,
                                         const std::optional<FontWeight> &b, double t) {
  if (!a && !b)
    return std::nullopt;
  int ia = int(a.value_or(FontWeight::w400));
  int ib = int(b.value_or(FontWeight::w400));
  double mixed = ia + (ib - ia) * t;
  // NaN cannot be converted to an int, so it takes the second weight. The clamp catches a t
  // outside 0 to 1: from 3 to 8 at t = 1.2 gives 9, held at 8.
  int index = std::isnan(mixed) ? ib : std::clamp(int(std::round(mixed)), 0, 8);
  return FontWeight(index);
}

// The inherit flag is not taken from p: the result keeps that of the style being patched.
TextStyle TextStyle::copyWith(const TextStyle &p) const {
  TextStyle r = *this;
  take(r.color, p.color);
  take(r.backgroundColor, p.backgroundColor);
  take(r.fontSize, p.fontSize);
  take(r.fontWeight, p.fontWeight);
  take(r.fontStyle, p.fontStyle);
  take(r.letterSpacing, p.letterSpacing);
  take(r.wordSpacing, p.wordSpacing);
  take(r.textBaseline, p.textBaseline);
  take(r.height, p.height);
  take(r.leadingDistribution, p.leadingDistribution);
  take(r.decoration, p.decoration);
  take(r.decorationColor, p.decorationColor);
  take(r.decorationStyle, p.decorationStyle);
  take(r.decorationThickness, p.decorationThickness);
  take(r.debugLabel, p.debugLabel);
  take(r.fontFamily, p.fontFamily);
  take(r.fontFamilyFallback, p.fontFamilyFallback);
  return r;
}

TextStyle TextStyle::merge(const TextStyle &other) const {
  // A style that does not inherit replaces this one whole, and its absent properties stay absent.
  if (!other.inherit)
    return other;
  return copyWith(other);
}

std::optional<TextStyle> TextStyle::lerp(const std::optional<TextStyle> &a,
                                         const std::optional<TextStyle> &b, double t) {
  if (!a && !b)
    return std::nullopt;
  // At t = 0.25 a style fading in has a quarter of its strength and lacks its stepped properties;
  // one fading out has three quarters and still keeps them.
  if (!a)
    return lerpOneSided(*b, t, stepTakesSecond(t));
  if (!b)
    return lerpOneSided(*a, 1.0 - t, !stepTakesSecond(t));
  bool second = stepTakesSecond(t);
  TextStyle r;
  // The inherit flag and the label follow the same step as the lerpStep properties, so they change
  // over together.
  r.inherit = second ? b->inherit : a->inherit;
  r.color = Color::lerp(a->color, b->color, t);
  r.backgroundColor = Color::lerp(a->backgroundColor, b->backgroundColor, t);
  r.fontSize = lerpEither(a->fontSize, b->fontSize, t);
  r.fontWeight = lerpFontWeight(a->fontWeight, b->fontWeight, t);
  r.fontStyle = lerpStep(a->fontStyle, b->fontStyle, t);
  r.letterSpacing = lerpEither(a->letterSpacing, b->letterSpacing, t);
  r.wordSpacing = lerpEither(a->wordSpacing, b->wordSpacing, t);
  r.textBaseline = lerpStep(a->textBaseline, b->textBaseline, t);
  r.height = lerpEither(a->height, b->height, t);
  r.leadingDistribution = lerpStep(a->leadingDistribution, b->leadingDistribution, t);
  r.decoration = lerpStep(a->decoration, b->decoration, t);
  r.decorationColor = Color::lerp(a->decorationColor, b->decorationColor, t);
  r.decorationStyle = lerpStep(a->decorationStyle, b->decorationStyle, t);
  r.decorationThickness = lerpEither(a->decorationThickness, b->decorationThickness, t);
  r.debugLabel = second ? b->debugLabel : a->debugLabel;
  r.fontFamily = lerpStep(a->fontFamily, b->fontFamily, t);
  r.fontFamilyFallback = lerpStep(a->fontFamilyFallback, b->fontFamilyFallback, t);
  return r;
}

namespace {
template <class T> std::size_t hashOpt(const std::optional<T> &v) {
  return v ? hashValue(*v) : kAbsentHash;
}
// Overload resolution prefers this plain function to the template, so a family list is hashed by
// Qt's qHash.
std::size_t hashOpt(const std::optional<QStringList> &v) {
  return v ? qHash(*v) : kAbsentHash;
}
} // namespace

std::size_t hashValue(const TextDecoration &v) { return std::hash<unsigned>{}(v.lines); }

std::size_t hashValue(const TextStyle &s) {
  std::size_t h = hashValue(s.inherit);
  // A new property needs an entry here too: without one, equal styles still hash alike, but styles
  // that differ only in that property would collide.
  for (std::size_t part :
       {hashOpt(s.color), hashOpt(s.backgroundColor), hashOpt(s.fontSize), hashOpt(s.fontWeight),
        hashOpt(s.fontStyle), hashOpt(s.letterSpacing), hashOpt(s.wordSpacing),
        hashOpt(s.textBaseline), hashOpt(s.height), hashOpt(s.leadingDistribution),
        hashOpt(s.decoration), hashOpt(s.decorationColor), hashOpt(s.decorationStyle),
        hashOpt(s.decorationThickness), hashOpt(s.debugLabel), hashOpt(s.fontFamily),
        hashOpt(s.fontFamilyFallback)})
    h = hashCombine(h, part);
  return h;
}

} // namespace kest
