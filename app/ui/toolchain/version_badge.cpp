/*
 * Puts a version, or a change of version, into one badge text: 1.3 alone reads "1.3", and 1.3
 * replacing 1.2 reads "1.2 → 1.3".
 */
#include "app/ui/toolchain/version_badge.h"

#include "kest/src/components/badge.h"
#include "kest/src/utils/text.h"

namespace tarnwick {

kest::KestBadge *versionBadge(const ToolVersion &version, const std::optional<ToolVersion> &replacing,
                              QWidget *parent) {
  const QString text =
      replacing ? replacing->toString() + QStringLiteral(" → ") + version.toString() : version.toString();
  return new kest::KestBadge({.variant = kest::KestBadgeVariant::secondary}, new kest::KestText({.text = text}),
                             parent);
}

} // namespace tarnwick
