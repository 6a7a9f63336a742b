#pragma once

#include <QMargins>

#include <algorithm>

namespace kest {

// A container's paint overflow: on each side its own, or its children's past
// its box, whichever reaches further.
inline QMarginsF withChildOverflow(const QMarginsF &own, const QMargins &children) {
  return QMarginsF(std::max(own.left(), double(children.left())), std::max(own.top(), double(children.top())),
                   std::max(own.right(), double(children.right())),
                   std::max(own.bottom(), double(children.bottom())));
}

} // namespace kest
