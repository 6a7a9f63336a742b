#pragma once

#include "kest/src/utils/color.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kest {

// The twenty role colours in declaration order (the order of equality,
// hashing and interpolation).
#define KEST_COLOR_SCHEME_COLORS(F)                                                            \
  F(background) F(foreground) F(card) F(cardForeground) F(popover) F(popoverForeground)        \
  F(primary) F(primaryForeground) F(secondary) F(secondaryForeground) F(muted)                 \
  F(mutedForeground) F(accent) F(accentForeground) F(destructive) F(destructiveForeground)     \
  F(border) F(input) F(ring) F(selection)

// Further named colours, in insertion order. Shared: copies of a scheme keep
// the same map object.
using KestCustomColors = std::vector<std::pair<QString, Color>>;
using KestCustomColorsPtr = std::shared_ptr<const KestCustomColors>;

// The brand accent that applyAccent puts into primary, ring and selection.
inline constexpr Color kKestBrandAccent{0xFF1295F0};

class KestColorScheme {
public:
  using Ptr = std::shared_ptr<const KestColorScheme>;

#define KEST_SCHEME_COLOR_FIELD(name) Color name;
#define KEST_SCHEME_COLOR_PATCH(name) std::optional<Color> name;
  struct Colors {
    KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_FIELD)
  };
  struct Patch {
    KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_PATCH)
  };
#undef KEST_SCHEME_COLOR_FIELD
#undef KEST_SCHEME_COLOR_PATCH

  KestColorScheme(const Colors &colors, KestCustomColorsPtr custom);
  virtual ~KestColorScheme() = default;

  static Ptr create(const Colors &colors, KestCustomColors custom = {});

  const Colors &colors() const { return _colors; }
#define KEST_SCHEME_COLOR_GETTER(name)                                                         \
  Color name() const { return _colors.name; }
  KEST_COLOR_SCHEME_COLORS(KEST_SCHEME_COLOR_GETTER)
#undef KEST_SCHEME_COLOR_GETTER
  const KestCustomColorsPtr &custom() const { return _custom; }
  std::optional<Color> customColor(const QString &name) const;

  // Always a plain KestColorScheme sharing this custom map.
  Ptr copyWith(const Patch &patch) const;
  // The brand accent in primary and ring, at opacity 0.3 in selection, with
  // a contrasting primary foreground.
  Ptr applyAccent() const;

  static Ptr lerp(const Ptr &a, const Ptr &b, double t);

  // Equal colours and equal custom entries in any order; a slate scheme
  // equals a plain one with the same values.
  bool operator==(const KestColorScheme &other) const;
  std::size_t hash() const;

private:
  Colors _colors;
  KestCustomColorsPtr _custom;
};

// Near-black on light colours (luminance above 0.45), else near-white.
Color contrastingForeground(Color color);
Color contrastingForegroundForLuminance(double luminance);

// A scheme is dark when its background's relative luminance is below 0.5
// (a NaN luminance is not dark).
bool isDarkLuminance(double luminance);
bool schemeIsDark(const KestColorScheme &scheme);

} // namespace kest
