#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/geometry.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace kest {

struct BoxShadow {
  Color color = kBlack;
  Offset offset;
  double blurRadius = 0;
  double spreadRadius = 0;
  BlurStyle blurStyle = BlurStyle::normal;

  // Gaussian sigma of the blur: radius x 0.57735 + 0.5 (0 without blur).
  double blurSigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0; }
  BoxShadow scaled(double f) const;
  bool operator==(const BoxShadow &) const = default;
  static std::optional<BoxShadow> lerp(const std::optional<BoxShadow> &a,
                                       const std::optional<BoxShadow> &b, double t);
};

// Shadow lists are shared immutable objects: themes compare them by identity.
using ShadowList = std::shared_ptr<const std::vector<BoxShadow>>;

inline ShadowList makeShadows(std::initializer_list<BoxShadow> shadows) {
  return std::make_shared<const std::vector<BoxShadow>>(shadows);
}
inline ShadowList makeShadows(std::vector<BoxShadow> shadows) {
  return std::make_shared<const std::vector<BoxShadow>>(std::move(shadows));
}

// Element-by-element equality of two lists (absent equals only absent).
bool shadowsEqual(const ShadowList &a, const ShadowList &b);
std::size_t shadowsHash(const ShadowList &list);

// Pairwise for the common length; the rest of the longer list fades toward
// nothing. Absent when both are absent.
ShadowList lerpShadowLists(const ShadowList &a, const ShadowList &b, double t);

std::size_t hashValue(const BoxShadow &v);

} // namespace kest
