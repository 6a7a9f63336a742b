/*
 * Provides the corner arithmetic that lets a shape drawn around a control follow that control's
 * corners.
 */
#include "kest/src/theme/components/component_support.h"

namespace kest {

BorderRadius addedToCorners(const BorderRadius &radius, double amount) {
  const Radius add = Radius::circular(amount);
  // Directional radii stay directional, so start and end corners are still resolved by text
  // direction later. A corner of 4 grown by 2 becomes 6.
  if (radius.isDirectional())
    return BorderRadius::directional(radius.topStart + add, radius.topEnd + add,
                                     radius.bottomStart + add, radius.bottomEnd + add);
  return BorderRadius::only(radius.topLeft + add, radius.topRight + add, radius.bottomLeft + add,
                            radius.bottomRight + add);
}

} // namespace kest
