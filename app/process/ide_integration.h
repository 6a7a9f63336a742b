#pragma once

// The coding tools (editors and coding agents) a project can be set up for.

#include "core/util/enum.h"

#include <QString>

#include <set>
#include <vector>

namespace tarnwick {

// Declaration order is the order of every list and set of them we write.
#define TARNWICK_IDE_INTEGRATION(V) V(opencode) V(antigravity) V(claude) V(codex) V(cursor) V(vscode)
TARNWICK_ENUM(IdeIntegration, TARNWICK_IDE_INTEGRATION)

// The identifier on the command line and in the settings file ("vscode").
QString id(IdeIntegration ide);
// The name shown to the user ("VS Code").
QString label(IdeIntegration ide);

// The members of `ides` in the declaration order.
std::vector<IdeIntegration> configuredIdes(const std::set<IdeIntegration> &ides);

} // namespace tarnwick
