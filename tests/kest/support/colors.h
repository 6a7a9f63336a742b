#pragma once

#include "kest/src/utils/color.h"

namespace kest {

// Plain colours the kit's tests compare against.
inline const Color kRed{0xFFFF0000};
inline const Color kBlue{0xFF0000FF};

} // namespace kest
