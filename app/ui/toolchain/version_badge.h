#pragma once

#include "app/toolchain/tool_version.h"

#include <optional>

class QWidget;

namespace kest {
class KestBadge;
}

namespace tarnwick {

// A secondary badge reading the version, or "<replaced> → <version>".
kest::KestBadge *versionBadge(const ToolVersion &version, const std::optional<ToolVersion> &replacing = std::nullopt,
                              QWidget *parent = nullptr);

} // namespace tarnwick
