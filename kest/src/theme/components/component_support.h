#pragma once

// Small helpers the component defaults share.
#include "kest/src/theme/text_role.h"
#include "kest/src/utils/geometry.h"

namespace kest {

// The text roles the defaults apply.
inline const KestTextRole kRole12Medium{12, FontWeight::w500};
inline const KestTextRole kRole14{14};
inline const KestTextRole kRole14Medium{14, FontWeight::w500};
inline const KestTextRole kTitleRole{16, FontWeight::w500, 1.375};

// Every corner grown by `amount` in both radii (rings drawn at a distance
// around a control), zero corners included.
BorderRadius addedToCorners(const BorderRadius &radius, double amount);

} // namespace kest
