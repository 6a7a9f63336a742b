#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kest {

// A 32-bit ARGB colour.
class Color {
public:
  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t argb) : _value(argb) {}
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xff) << 24) | (std::uint32_t(r & 0xff) << 16) |
                 (std::uint32_t(g & 0xff) << 8) | std::uint32_t(b & 0xff));
  }

  constexpr std::uint32_t value() const { return _value; }
  constexpr int alpha() const { return int(_value >> 24); }
  constexpr int red() const { return int((_value >> 16) & 0xff); }
  constexpr int green() const { return int((_value >> 8) & 0xff); }
  constexpr int blue() const { return int(_value & 0xff); }
  double opacity() const { return alpha() / 255.0; }

  constexpr Color withAlpha(int a) const { return fromARGB(a, red(), green(), blue()); }
  // Replaces the alpha with round(255 x opacity).
  Color withOpacity(double opacity) const;
  // Keeps red, green and blue and multiplies the alpha by the factor.
  Color washed(double factor) const;

  // WCAG 2 relative luminance of the sRGB colour.
  double computeLuminance() const;
  // WCAG 2 contrast ratio of two opaque colours, 1 to 21.
  static double contrast(Color a, Color b);

  // Channel-wise interpolation; an absent side fades the other one in or out.
  static std::optional<Color> lerp(const std::optional<Color> &a, const std::optional<Color> &b,
                                   double t);
  static Color lerp(Color a, Color b, double t) { return *lerp(std::optional(a), std::optional(b), t); }

  // "Color(0xff1295f0)".
  QString toString() const;

  constexpr bool operator==(const Color &) const = default;

private:
  std::uint32_t _value = 0;
};

inline constexpr Color kTransparent{0x00000000};
inline constexpr Color kBlack{0xFF000000};
inline constexpr Color kWhite{0xFFFFFFFF};

std::size_t hashValue(const Color &c);

} // namespace kest
