#pragma once

#include "kest/src/utils/curves.h"
#include "kest/src/utils/geometry.h"
#include "kest/src/utils/lerp.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace kest {

// A declarative animation effect. Fade, scale and rotation (in turns) run
// their value from `begin.dx` to `end.dx`; move and slide run offsets.
struct Effect {
  enum class Kind { fade, scale, slide, move, rotate };
  Kind kind = Kind::fade;
  Offset begin;
  Offset end;
  std::optional<Duration> duration;
  std::optional<Curve> curve;

  static Effect fade(double from, double to) { return {Kind::fade, {from, from}, {to, to}, {}, {}}; }
  static Effect scale(double from, double to) { return {Kind::scale, {from, from}, {to, to}, {}, {}}; }
  static Effect rotate(double from, double to) { return {Kind::rotate, {from, from}, {to, to}, {}, {}}; }
  static Effect move(Offset from, Offset to) { return {Kind::move, from, to, {}, {}}; }
  static Effect slide(Offset from, Offset to) { return {Kind::slide, from, to, {}, {}}; }
  Effect withDuration(Duration d) const { Effect e = *this; e.duration = d; return e; }
  Effect withCurve(Curve c) const { Effect e = *this; e.curve = c; return e; }

  // How long the effect runs: its own duration, else the library's 300 ms.
  Duration effectiveDuration() const { return duration.value_or(kDefaultDuration); }
  static constexpr Duration kDefaultDuration = std::chrono::milliseconds(300);

  bool operator==(const Effect &) const = default;
};

// Effect lists are shared immutable objects compared by identity.
using EffectList = std::shared_ptr<const std::vector<Effect>>;

inline EffectList makeEffects(std::initializer_list<Effect> effects) {
  return std::make_shared<const std::vector<Effect>>(effects);
}

// The longest effect decides how long a list runs (zero for none).
Duration effectsDuration(const EffectList &effects);

// A glyph of the kit's icon font, named by code point.
struct IconData {
  char32_t codePoint = 0;
  bool operator==(const IconData &) const = default;
};

// An image fill of a decoration (an asset path).
struct DecorationImage {
  QString asset;
  double opacity = 1.0;
  bool operator==(const DecorationImage &) const = default;
  // Images do not blend: they switch at the half-way point.
  static std::optional<DecorationImage> lerp(const std::optional<DecorationImage> &a,
                                             const std::optional<DecorationImage> &b, double t) {
    return lerpStep(a, b, t);
  }
};

std::size_t hashValue(const IconData &v);
std::size_t hashValue(const DecorationImage &v);

} // namespace kest
