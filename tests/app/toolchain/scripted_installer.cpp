/*
 * Stands in for the real installer and the real probe in controller tests, with one fake machine
 * as the state they share. Each installer call is logged on the machine and then plays a routine
 * the test prepared: phases to report, an optional hold, an optional error. Installs and removals
 * that succeed change the machine's set of installed tools. The next probe builds its picture of
 * the toolchain from that set, so a controller sees the effect of its own steps without anything
 * being downloaded or changed.
 */
#include "tests/app/toolchain/scripted_installer.h"

#include <chrono>

namespace tarnwick::test {

namespace {

// Cuts the clock to whole microseconds, the finest step the install record's text shows, so a time
// taken here survives being saved and loaded.
InstallTime now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

class ScriptedInstaller final : public ToolchainInstaller {
public:
  ScriptedInstaller(FakeMachine *machine, ToolchainPaths paths) : _machine(machine), _paths(std::move(paths)) {}

  QCoro::Task<RecordedInstall> installFlutter(FlutterRelease release, CancelTokenPtr token, ToolProgressReport report,
                                              std::optional<RecordedInstall> recorded) override {
    QString call = QStringLiteral("installFlutter ") + release.version.toString();
    // The log tells a fresh install from a replacement: "installFlutter 3.27.1" against
    // "installFlutter 3.27.1 over /x", with "-" where the earlier install has no path.
    if (recorded)
      call += QStringLiteral(" over ") + recorded->path.value_or(QStringLiteral("-"));
    QCoro::Task<RecordedInstall> step =
        installed(ToolId::flutter, call, token, report, _paths.flutterInstallDir(), release.version.toString());
    co_return co_await std::move(step);
  }
  QCoro::Task<std::optional<RecordedPathLine>> configureFlutter(QString root, ToolProgressReport report) override {
    // No token is passed, so this step cannot end as cancelled, and it goes straight to `run`
    // because configuring does not change which tools are installed.
    QCoro::Task<Routine> step = run(ToolId::flutter, QStringLiteral("configureFlutter ") + root, nullptr, report);
    const Routine routine = co_await std::move(step);
    co_return routine.pathLine;
  }
  QCoro::Task<std::optional<RecordedPathLine>> addToShellPath(QString folder, std::optional<QString>) override {
    QCoro::Task<Routine> step = run(ToolId::flutter, QStringLiteral("addToShellPath ") + folder, nullptr, {});
    const Routine routine = co_await std::move(step);
    co_return routine.pathLine;
  }
  // Every folder is on PATH here.
  QCoro::Task<bool> shellPathHolds(QString, QString) override { co_return true; }
  QCoro::Task<RecordedInstall> upgradeFlutter(RecordedInstall recorded, ToolProgressReport report) override {
    QCoro::Task<Routine> step =
        run(ToolId::flutter, QStringLiteral("upgradeFlutter ") + recorded.path.value_or(QStringLiteral("-")), nullptr,
            report);
    co_await std::move(step);
    // The new version is fixed, so a test can tell an upgraded record from the one it passed in;
    // path and path lines are carried over.
    co_return recorded.copyWith(QStringLiteral("3.99.0"));
  }
  QCoro::Task<RecordedInstall> installBrevix(ToolVersion version, QString dart, ToolProgressReport report) override {
    // Builds the launcher's path with the host's own path rules, so a Windows host gets a Windows
    // path even when the tests run on Linux.
    const QString launcher =
        _paths.host().path().join({_paths.dartInstallBinDir(), _paths.host().installedExecutableName()});
    QCoro::Task<RecordedInstall> step =
        installed(ToolId::brevixCli, QStringLiteral("installBrevix ") + version.toString() + u' ' + dart, nullptr,
                  report, launcher, version.toString());
    co_return co_await std::move(step);
  }
  QCoro::Task<RecordedInstall> installGit(GitRelease release, CancelTokenPtr token, ToolProgressReport report) override {
    QCoro::Task<RecordedInstall> step = installed(ToolId::git, QStringLiteral("installGit ") + release.version.toString(),
                                                  token, report, QStringLiteral("C:\\git"), release.version.toString());
    co_return co_await std::move(step);
  }
  QCoro::Task<RecordedInstall> enableDeveloperMode(ToolProgressReport report) override {
    QCoro::Task<RecordedInstall> step = installed(ToolId::developerMode, QStringLiteral("enableDeveloperMode"), nullptr,
                                                  report, std::nullopt, std::nullopt);
    co_return co_await std::move(step);
  }
  QCoro::Task<RecordedInstall> installCommandLineTools(CancelTokenPtr token, ToolProgressReport report) override {
    QCoro::Task<RecordedInstall> step = installed(ToolId::commandLineTools, QStringLiteral("installCommandLineTools"),
                                                  token, report, std::nullopt, std::nullopt);
    co_return co_await std::move(step);
  }

  QCoro::Task<> uninstallFlutter(RecordedInstall recorded) override {
    // This is not a coroutine itself: it hands on the task made by `removed`, and errors from the
    // routine surface when the caller awaits that task.
    return removed(ToolId::flutter, QStringLiteral("uninstallFlutter ") + recorded.path.value_or(QStringLiteral("-")));
  }
  QCoro::Task<> uninstallBrevix(RecordedInstall recorded, std::optional<QString> dart) override {
    return removed(ToolId::brevixCli, QStringLiteral("uninstallBrevix ") + recorded.path.value_or(QStringLiteral("-")) +
                                          u' ' + dart.value_or(QStringLiteral("-")));
  }
  QCoro::Task<> uninstallGit(RecordedInstall recorded) override {
    return removed(ToolId::git, QStringLiteral("uninstallGit ") + recorded.path.value_or(QStringLiteral("-")));
  }
  QCoro::Task<> disableDeveloperMode() override {
    return removed(ToolId::developerMode, QStringLiteral("disableDeveloperMode"));
  }
  QCoro::Task<> uninstallCommandLineTools() override {
    return removed(ToolId::commandLineTools, QStringLiteral("uninstallCommandLineTools"));
  }
  // Like garbage collection, this is only logged and played; it leaves the set of installed tools
  // alone.
  QCoro::Task<> removeLegacyInstall() override { return ran(QStringLiteral("removeLegacyInstall")); }
  QCoro::Task<> collectGarbage() override { return ran(QStringLiteral("collectGarbage")); }

private:
  // Records `call` and plays the routine named by its first word.
  QCoro::Task<Routine> run(ToolId id, QString call, CancelTokenPtr token, ToolProgressReport report) {
    _machine->calls << call;
    // "installGit 2.47.1" looks up "installGit", so one routine serves every version. The routine
    // is copied, so changes a test makes during the hold affect only later calls.
    const Routine routine = _machine->routines[call.section(u' ', 0, 0)];
    for (const ToolPhase phase : routine.phases)
      if (report)
        report(ToolProgress{id, phase, 0, 0, now(), std::nullopt});
    // The phases have been reported by now, so a test can look at the controller in the middle of
    // a step and then let it go on.
    if (routine.hold) {
      OneShot<void> hold = *routine.hold;
      co_await hold;
    }
    // The token is read after the hold, which gives a test time to cancel while the step is
    // waiting. It comes before the error, so a cancelled step ends as cancelled even if its
    // routine also has an error.
    if (token && token->cancelled())
      throw InstallCancelled();
    if (routine.error)
      std::rethrow_exception(routine.error);
    co_return routine;
  }

  QCoro::Task<RecordedInstall> installed(ToolId id, QString call, CancelTokenPtr token, ToolProgressReport report,
                                         std::optional<QString> path, std::optional<QString> version) {
    QCoro::Task<Routine> step = run(id, call, token, report);
    const Routine routine = co_await std::move(step);
    // Reached only when the routine neither threw nor was cancelled, so a failed install leaves
    // the machine as it was.
    _machine->installed.insert(id);
    co_return RecordedInstall{id, path, version, now(), routine.pathLines};
  }

  QCoro::Task<> removed(ToolId id, QString call) {
    QCoro::Task<Routine> step = run(id, call, nullptr, {});
    co_await std::move(step);
    // A removal that fails throws before this line, and the tool still counts as installed for the
    // next probe.
    _machine->installed.erase(id);
  }

  QCoro::Task<> ran(QString call) {
    // The tool id is a filler here: `run` uses it only in progress reports, and the empty report
    // means none are sent.
    QCoro::Task<Routine> step = run(ToolId::flutter, call, nullptr, {});
    co_await std::move(step);
  }

  FakeMachine *_machine; // outlives every controller of its test
  ToolchainPaths _paths;
};

} // namespace

Toolchain FakeMachine::toolchain(const ToolManifest &manifest, const HostPlatform &host) const {
  ToolchainInventory inventory;
  for (const auto &[id, spec] : manifest.specs().entries()) {
    const auto found = actions.find(id);
    // A tool needs no action once it is installed or when the test listed no action for it.
    // Otherwise the listed action is shown again at each probe until an install succeeds.
    const ToolAction action = installed.count(id) || found == actions.end() ? ToolAction::none : found->second;
    ToolStatus status{spec, {}, action};
    // Only tools that need nothing get a candidate, with an executable such as /usr/bin/git; a
    // tool with a pending action appears as not found.
    if (action == ToolAction::none) {
      ToolCandidate candidate{id, ToolSource::host, ToolFitness::satisfied, {}, {}, {}, {}, {}};
      candidate.executable = QStringLiteral("/usr/bin/") + manifestId(id);
      if (id == ToolId::flutter && dart)
        candidate.details.put(QStringLiteral("dartExecutable"), *dart);
      status.candidates.push_back(candidate);
    }
    inventory.statuses.put(id, status);
  }
  inventory.flutterWrappers = wrappers;
  inventory.flutterOnPath = flutterOnPath;
  return Toolchain(inventory, host);
}

ToolchainController::Probe FakeMachine::probe() {
  // The lambda is a coroutine, so it reaches the machine through its closure object: the returned
  // probe and the machine must both outlive a running task. The parameters are taken by value, so
  // they live in the coroutine itself.
  return [this](ToolManifest manifest, ToolchainPaths paths, InstallRecord, bool deep) -> QCoro::Task<Toolchain> {
    probes.push_back(deep);
    // What the machine looked like when the probe began.
    Toolchain seen = toolchain(manifest, paths.host());
    // The hold comes after the snapshot, so tools installed while a probe waits are missing from
    // its result. This lets a test play a probe that is out of date when it answers.
    if (probeHold) {
      OneShot<void> hold = *probeHold;
      co_await hold;
    }
    // A failing probe has already been added to `probes`, so tests can count attempts and not just
    // successes.
    if (probeError)
      std::rethrow_exception(probeError);
    co_return seen;
  };
}

ToolchainInstallerFactory FakeMachine::installer() {
  return [this](const ToolchainPaths &paths) -> std::unique_ptr<ToolchainInstaller> {
    // Each installer gets its own copy of the paths but points to the same machine, so calls from
    // several installers end up in one log.
    return std::make_unique<ScriptedInstaller>(this, paths);
  };
}

} // namespace tarnwick::test
