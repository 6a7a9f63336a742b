#pragma once

#include "kest/src/utils/text_style.h"

namespace kest {

// A new, inheriting style in which every property is the style's own value
// when set, else the fallback's.
TextStyle fallback(const TextStyle &style, const TextStyle &fallbackValues);

} // namespace kest
