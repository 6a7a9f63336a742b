#pragma once

#include "kest/src/utils/geometry.h"

#include <QString>

namespace kest {

// The radius scale around a base md: sm x0.75, lg x1.25, xl x1.75, xl2 x2.
struct KestRadii {
  BorderRadius md;

  BorderRadius sm() const { return md * 0.75; }
  BorderRadius lg() const { return md * 1.25; }
  BorderRadius xl() const { return md * 1.75; }
  BorderRadius xl2() const { return md * 2.0; }

  bool operator==(const KestRadii &) const = default;
  QString toString() const { return QStringLiteral("KestRadii(md: %1)").arg(md.toString()); }
};

inline std::size_t hashValue(const KestRadii &v) { return hashValue(v.md); }

} // namespace kest
