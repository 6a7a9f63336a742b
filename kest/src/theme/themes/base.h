#pragma once

#include "kest/src/theme/decoration.h"

#include <memory>

namespace kest {

// The source of every default a theme data starts from: one method per
// component-theme slot answers a new default record for that slot.
//
// Adding a slot: declare `virtual KestXTheme::Ptr xTheme() const = 0;` here
// (a forward declaration of the theme class is enough), override it in
// KestDefaultThemeVariant, define it in the component's source beside the
// theme (components/x.cpp), and override it in the no-secondary-border
// variant only when that variant's default differs.
class KestThemeVariant {
public:
  using Ptr = std::shared_ptr<const KestThemeVariant>;
  virtual ~KestThemeVariant() = default;

  // The default control decoration.
  virtual KestDecoration::Ptr decorationTheme() const = 0;

  // Same class and equal inputs.
  virtual bool operator==(const KestThemeVariant &other) const = 0;
  virtual std::size_t hash() const = 0;
};

} // namespace kest
