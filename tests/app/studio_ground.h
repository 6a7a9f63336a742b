#pragma once

// What the studio's controller, pane and screen fixtures stand on: a private
// folder, fake tools in its "tools" folder, preferences in memory, a project
// session over them and a toolchain source over the tools. A fixture
// extends it; one that asks for folders gives the session its chooser.

#include "app/platform/preferences/preferences_store.h"
#include "app/session/project_session.h"
#include "app/toolchain/toolchain_source.h"
#include "tests/fakes/fake_tools/fake_dev_tools.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarnwick::test {

// A folder chooser that is always cancelled.
inline FolderChooser cancelledChooser() {
  return [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
}

struct StudioGround {
  explicit StudioGround(FolderChooser chooser = cancelledChooser())
      : session([this] { return store; }, std::move(chooser)) {}

  QTemporaryDir dir{testRoot() + "/g-XXXXXX"};
  FakeTools tools = writeFakeTools(dir.filePath("tools"));
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  ProjectSession session;
  FixedToolchainSource toolchains{tools.toolchain()};
};

} // namespace tarnwick::test
