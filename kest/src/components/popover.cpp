#include "kest/src/components/popover.h"

#include "kest/src/theme/style.h"

namespace kest {

KestDecoration::Ptr popoverPanelDecoration(const KestDecoration::Ptr &themeWide,
                                           const KestDecoration::Ptr &popoverTheme,
                                           const KestDecoration::Ptr &own,
                                           TextDirection direction) {
  KestDecoration::Ptr merged = popoverTheme ? popoverTheme->merge(own) : own;
  if (!merged)
    merged = KestDecoration::create();
  std::optional<EdgeInsets> padding;
  if (themeWide && themeWide->secondaryBorder && themeWide->secondaryBorder->padding) {
    EdgeInsets resolved = themeWide->secondaryBorder->padding->resolve(direction);
    resolved.top = 0;
    padding = resolved;
  }
  return merged->copyWith({.secondaryBorder = KestBorder::create({.padding = padding}),
                           .shadows = kestMediumShadows()});
}

} // namespace kest
