#pragma once

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

// The default variant without the outer (focus) border around fields and
// controls; the room it took is reserved inside the control instead.
class KestDefaultThemeNoSecondaryBorderVariant final : public KestDefaultThemeVariant {
public:
  using KestDefaultThemeVariant::KestDefaultThemeVariant;
  static std::shared_ptr<const KestDefaultThemeNoSecondaryBorderVariant>
  create(KestThemeVariantInputs inputs);

  // The room the missing outer ring would take around a border of width w:
  // 2 - w on every side, absent from width 2 on.
  std::optional<EdgeInsets> focusReserve(double borderWidth) const;

  KestDecoration::Ptr decorationTheme() const override;
};

} // namespace kest
