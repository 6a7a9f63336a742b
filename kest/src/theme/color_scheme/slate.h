#pragma once

#include "kest/src/theme/color_scheme/base.h"

namespace kest {

// The type of the application's light and dark schemes.
class KestSlateColorScheme final : public KestColorScheme {
public:
  using KestColorScheme::KestColorScheme;
  static std::shared_ptr<const KestSlateColorScheme> create(const Colors &colors,
                                                            KestCustomColors custom = {});
};

} // namespace kest
