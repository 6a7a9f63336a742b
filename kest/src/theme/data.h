#pragma once

// The kit's theme data as the theme scope and animation use it: brightness,
// colour scheme and text theme. The full record grows around these.

#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/utils/enums.h"

#include <memory>

namespace kest {

class KestThemeData {
public:
  using Ptr = std::shared_ptr<const KestThemeData>;

  struct Fields {
    Brightness brightness = Brightness::light;
    KestColorScheme::Ptr colorScheme;
    KestTextTheme::Ptr textTheme;
  };

  explicit KestThemeData(Fields fields)
      : brightness(fields.brightness), _colorScheme(std::move(fields.colorScheme)),
        _textTheme(fields.textTheme ? std::move(fields.textTheme) : KestTextTheme::create()) {}
  static Ptr create(Fields fields) { return std::make_shared<const KestThemeData>(std::move(fields)); }

  const Brightness brightness;
  const KestColorScheme::Ptr &colorScheme() const { return _colorScheme; }
  const KestTextTheme::Ptr &textTheme() const { return _textTheme; }

  // Brightness switches at the half-way point; the rest blends.
  static Ptr lerp(const Ptr &a, const Ptr &b, double t) {
    if (a == b || !a || !b)
      return t < 0.5 ? a : b;
    return create({.brightness = t < 0.5 ? a->brightness : b->brightness,
                   .colorScheme = KestColorScheme::lerp(a->_colorScheme, b->_colorScheme, t),
                   .textTheme = KestTextTheme::lerp(a->_textTheme, b->_textTheme, t)});
  }

  bool operator==(const KestThemeData &other) const {
    return brightness == other.brightness && sameValue(_colorScheme, other._colorScheme) &&
           sameValue(_textTheme, other._textTheme);
  }

private:
  template <class P> static bool sameValue(const P &a, const P &b) {
    return a == b || (a && b && *a == *b);
  }

  KestColorScheme::Ptr _colorScheme;
  KestTextTheme::Ptr _textTheme;
};

} // namespace kest
