#pragma once

#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_paths.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tarnwick {

// What the uninstaller needs of the toolchain controller.
class UninstallToolchain {
public:
  virtual ~UninstallToolchain() = default;

  virtual const ToolchainPaths &paths() const = 0;
  // Removes one recorded tool; throws, keeping the record, on failure.
  virtual QCoro::Task<> uninstallTool(ToolId id) = 0;
  // Nothing, or the error's text.
  virtual QCoro::Task<std::optional<QString>> clearPubCache() = 0;
  // Nothing, or a user message.
  virtual QCoro::Task<std::optional<QString>> removeLegacyInstall() = 0;
  virtual QCoro::Task<> persistRecord() = 0;
};

} // namespace tarnwick
