#pragma once

#include "kest/src/utils/geometry.h"

#include <QMarginsF>

namespace kest::detail {

// Insets as the margins of kit containers, for left-to-right text.
inline QMarginsF toMargins(const EdgeInsets &insets) {
  const EdgeInsets p = insets.resolve(TextDirection::ltr);
  return QMarginsF(p.left, p.top, p.right, p.bottom);
}

} // namespace kest::detail
