#pragma once

#include "app/toolchain/toolchain_controller.h"
#include "app/toolchain/toolchain_installer.h"
#include "core/async/one_shot.h"

#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick::test {

// How one installer routine behaves: it reports the phases, waits for
// `hold`, honours the token, then throws `error` or returns.
struct Routine {
  std::vector<ToolPhase> phases;
  std::optional<OneShot<void>> hold;
  std::exception_ptr error;
  std::vector<RecordedPathLine> pathLines;  // of the entry it returns
  std::optional<RecordedPathLine> pathLine; // configureFlutter's answer
};

// A machine in memory, shared by the scripted installer (which changes it)
// and the scripted probe (which reads it).
struct FakeMachine {
  // The probe's action for a tool not yet installed here; none (found on the
  // host and satisfied) when absent.
  std::map<ToolId, ToolAction> actions;
  std::set<ToolId> installed;
  std::optional<QString> dart; // the satisfied Flutter's dart
  std::vector<FlutterWrapper> wrappers;
  bool flutterOnPath = true;

  // Probes see the machine as it is when they begin, then wait for
  // `probeHold` when set; `probeError` fails them.
  std::optional<OneShot<void>> probeHold;
  std::exception_ptr probeError;
  std::vector<bool> probes; // deep or not, in order

  std::map<QString, Routine> routines; // by routine name
  QStringList calls;                   // "installGit 2.47.1", ...

  ToolchainController::Probe probe();
  ToolchainInstallerFactory installer();
  Toolchain toolchain(const ToolManifest &manifest, const HostPlatform &host) const;
};

} // namespace tarnwick::test
