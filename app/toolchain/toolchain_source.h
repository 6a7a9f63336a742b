#pragma once

#include "app/toolchain/tool_status.h"

namespace tarnwick {

// Where the current toolchain comes from: read afresh each time a command is
// resolved or a server starts. The toolchain controller is the real one;
// tests give a fixed toolchain over fake tools.
class ToolchainSource {
public:
  virtual ~ToolchainSource() = default;
  virtual Toolchain toolchain() const = 0;
};

// A fixed toolchain.
class FixedToolchainSource final : public ToolchainSource {
public:
  explicit FixedToolchainSource(Toolchain toolchain) : _toolchain(std::move(toolchain)) {}
  Toolchain toolchain() const override { return _toolchain; }

private:
  Toolchain _toolchain;
};

} // namespace tarnwick
