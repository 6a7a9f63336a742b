#pragma once

#include "kest/src/utils/color.h"

#include "core/util/enum.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kest {

#define KEST_FONT_WEIGHT(V) V(w100) V(w200) V(w300) V(w400) V(w500) V(w600) V(w700) V(w800) V(w900)
TARNWICK_ENUM(FontWeight, KEST_FONT_WEIGHT) // "FontWeight.w500"
// The weight's number: 100 for w100 ... 900 for w900.
constexpr int fontWeightValue(FontWeight weight) { return (int(weight) + 1) * 100; }
enum class FontStyle { normal, italic };
enum class TextBaseline { alphabetic, ideographic };
enum class TextLeadingDistribution { proportional, even };
enum class TextDecorationStyle { solid, double_, dotted, dashed, wavy };

// A combination of text decoration lines.
struct TextDecoration {
  enum Line : unsigned { noneLine = 0, underlineLine = 1, overlineLine = 2, lineThroughLine = 4 };
  unsigned lines = noneLine;

  static constexpr TextDecoration none() { return {noneLine}; }
  static constexpr TextDecoration underline() { return {underlineLine}; }
  static constexpr TextDecoration overline() { return {overlineLine}; }
  static constexpr TextDecoration lineThrough() { return {lineThroughLine}; }
  bool operator==(const TextDecoration &) const = default;
};

// A text style whose absent properties inherit from the ambient style.
// `height` is the line height as a multiple of the font size.
struct TextStyle {
  bool inherit = true;
  std::optional<Color> color;
  std::optional<Color> backgroundColor;
  std::optional<double> fontSize;
  std::optional<FontWeight> fontWeight;
  std::optional<FontStyle> fontStyle;
  std::optional<double> letterSpacing;
  std::optional<double> wordSpacing;
  std::optional<TextBaseline> textBaseline;
  std::optional<double> height;
  std::optional<TextLeadingDistribution> leadingDistribution;
  std::optional<TextDecoration> decoration;
  std::optional<Color> decorationColor;
  std::optional<TextDecorationStyle> decorationStyle;
  std::optional<double> decorationThickness;
  std::optional<QString> debugLabel;
  std::optional<QString> fontFamily;
  std::optional<QStringList> fontFamilyFallback;

  // Every property `patch` sets replaces this style's (copyWith with the
  // patch's set properties as arguments).
  TextStyle copyWith(const TextStyle &patch) const;
  // The other style's set properties win; a style that does not inherit
  // replaces this one whole.
  TextStyle merge(const TextStyle &other) const;
  TextStyle merge(const std::optional<TextStyle> &other) const {
    return other ? merge(*other) : *this;
  }

  static std::optional<TextStyle> lerp(const std::optional<TextStyle> &a,
                                       const std::optional<TextStyle> &b, double t);

  bool operator==(const TextStyle &) const = default;
};

std::size_t hashValue(const TextDecoration &v);
std::size_t hashValue(const TextStyle &v);

// Weight interpolation over the nine weights (absent counts as w400).
std::optional<FontWeight> lerpFontWeight(const std::optional<FontWeight> &a,
                                         const std::optional<FontWeight> &b, double t);

} // namespace kest
