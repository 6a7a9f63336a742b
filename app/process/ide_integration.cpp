/*
 * Derives the identifier from the enumerator's own name and the label from a separate table, so
 * renaming an enumerator changes what the command line and settings use but not what the user
 * sees.
 */
#include "app/process/ide_integration.h"

namespace tarnwick {

QString id(IdeIntegration ide) { return enumName(ide); }

QString label(IdeIntegration ide) {
  switch (ide) {
  case IdeIntegration::opencode:
    return QStringLiteral("OpenCode");
  case IdeIntegration::antigravity:
    return QStringLiteral("Antigravity");
  case IdeIntegration::claude:
    return QStringLiteral("Claude Code");
  case IdeIntegration::codex:
    return QStringLiteral("Codex");
  case IdeIntegration::cursor:
    return QStringLiteral("Cursor");
  case IdeIntegration::vscode:
    return QStringLiteral("VS Code");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::vector<IdeIntegration> configuredIdes(const std::set<IdeIntegration> &ides) {
  // std::set orders by the enumerators' values, which is declaration order.
  return {ides.begin(), ides.end()};
}

} // namespace tarnwick
