#pragma once

#include "kest/src/utils/effects.h"

namespace tarnwick {

// The glyphs of the preview's bars, shared by the full and the compact one.
inline constexpr kest::IconData kPhone{0xE163};
inline constexpr kest::IconData kDesktop{0xE11D};
inline constexpr kest::IconData kSun{0xE178};
inline constexpr kest::IconData kMoon{0xE11E};

} // namespace tarnwick
