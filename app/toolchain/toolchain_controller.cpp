/*
 * Holds the state of the app's toolchain and runs the probes, installs and removals that change
 * it. create loads the manifest and the record and makes a first probe. After that, refresh
 * replaces _toolchain, preflight turns its installable tools into _plan, and installMissing works
 * through them one at a time, keeping what it installed in _record. The flags _refreshing,
 * _preflighting and _installRunning guard against a second run of the same kind, and the one-shots
 * beside the first two let another coroutine wait for the end. A failed probe or save of the
 * record is logged and not passed on.
 */
#include "app/toolchain/toolchain_controller.h"

#include "app/toolchain/logging_p.h"
#include "app/platform/process_run.h"
#include "app/process/tool_command.h"
#include "app/toolchain/downloads.h"
#include "core/host/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <system_error>

namespace tarnwick {

namespace {

// The preference that acknowledgeFlutterNotice sets and create reads; under another key, users who
// have dismissed the notice would see it again.
const QString kNoticeKey = QStringLiteral("setup.flutter_notice_seen");
const QString kAppModelUnlock = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock");

void debugLine(const QString &text) { qCDebug(toolchainLog).noquote() << QStringLiteral("ToolchainController: ") + text; }

// `lines` followed by those of `added` it does not hold yet.
std::vector<RecordedPathLine> mergedLines(std::vector<RecordedPathLine> lines,
                                          const std::vector<RecordedPathLine> &added) {
  // Searches the growing list, so a line that occurs twice in `added` is also taken once: {a, b}
  // with {b, c, c} gives {a, b, c}.
  for (const RecordedPathLine &line : added)
    if (std::find(lines.begin(), lines.end(), line) == lines.end())
      lines.push_back(line);
  return lines;
}

} // namespace

// Fills in the options left empty, then loads the manifest, the record, the probe result and the
// notice flag. An exception from loading the manifest leaves this coroutine, while a failed probe
// or an unreadable preference is replaced by a default, so the controller still comes into being
// and can refresh later.
QCoro::Task<std::unique_ptr<ToolchainController>> ToolchainController::create(ToolchainInstallerFactory installer,
                                                                              Options options) {
  const ToolchainPaths paths = options.paths ? *options.paths : ToolchainPaths::resolve();
  if (!options.loadManifest) {
    // Captured by value: the loader is stored in the options, which move into the controller and
    // outlive this frame.
    const HostPlatform host = paths.host();
    options.loadManifest = [host] { return ToolManifest::loadBaked(QStringLiteral(":/"), host); };
  }
  if (!options.openPreferences)
    options.openPreferences = [] { return openPreferences(); };
  if (!options.probe)
    options.probe = [](ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep) {
      return Toolchain::resolve(std::move(manifest), std::move(paths), std::move(record), deep);
    };
  if (!options.httpClient) {
    const HostPlatform host = paths.host();
    options.httpClient = [host] { return studioHttpClient(host); };
  }
  if (!options.services)
    options.services = ToolchainServices::standard();
  if (!options.windows)
    options.windows = makeWindowsSystem();

  QCoro::Task<ToolManifest> loading = options.loadManifest();
  ToolManifest manifest = co_await std::move(loading);
  QCoro::Task<InstallRecord> reading = InstallRecord::load(paths.installRecordFile());
  InstallRecord record = co_await std::move(reading);

  // Optional because Toolchain has no default constructor, while the value can only be made inside
  // the try.
  std::optional<Toolchain> toolchain;
  try {
    // Passed without a move, as the constructor call at the end still needs all three.
    QCoro::Task<Toolchain> probing = options.probe(manifest, paths, record, false);
    toolchain.emplace(co_await std::move(probing));
  } catch (...) {
    debugLine(QStringLiteral("probe failed: ") + errorText(std::current_exception()));
  }
  // An empty inventory lists nothing to install and no version manager, so a failed probe does not
  // ask for a set-up.
  if (!toolchain)
    toolchain.emplace(ToolchainInventory(), paths.host());

  // A preference that cannot be read counts as not seen: the notice may appear once more, but it
  // is not lost.
  bool noticeSeen = false;
  try {
    noticeSeen = options.openPreferences()->getBool(kNoticeKey).value_or(false);
  } catch (...) {
    debugLine(QStringLiteral("could not read the notice: ") + errorText(std::current_exception()));
  }

  co_return std::unique_ptr<ToolchainController>(new ToolchainController(
      std::move(installer), std::move(options), std::move(manifest), paths, std::move(record),
      std::move(*toolchain), noticeSeen));
}

// The profile is resolved from the members _options and _paths, because the parameters have been
// moved from by then. Both members must therefore be declared before _profile.
ToolchainController::ToolchainController(ToolchainInstallerFactory installer, Options options,
                                         ToolManifest manifest, ToolchainPaths paths, InstallRecord record,
                                         Toolchain toolchain, bool noticeSeen)
    : _makeInstaller(std::move(installer)), _options(std::move(options)), _manifest(std::move(manifest)),
      _paths(std::move(paths)), _toolchain(std::move(toolchain)), _record(std::move(record)),
      _noticeSeen(noticeSeen),
      _profile(_options.profile ? *_options.profile : ShellProfile::resolve(_paths.home(), _paths.host())) {
  // Nothing is running yet, so both one-shots start settled, in step with their flags; a coroutine
  // that waits on one goes straight on.
  _refreshEnded.settle();
  _preflightEnded.settle();
}

ToolchainController::~ToolchainController() = default;

// _installRunning stays true through the PATH mending and the deep probe that follow the last
// tool, so a second run cannot begin during them.
bool ToolchainController::isInstalling() const { return _installRunning || (_progress && !_progress->isDone()); }

bool ToolchainController::needsFlutterNotice() const {
  return !_noticeSeen && _toolchain.inventory().flutterShimMissing();
}

bool ToolchainController::needsSetup() const { return _toolchain.inventory().needsSetup() || needsFlutterNotice(); }

// The lines a user has to add by hand: all of the studio's own when there is no profile file to
// write to, else those the last probe found missing.
QStringList ToolchainController::manualPathLines() const {
  QStringList lines;
  for (const OwnPathLine &own : _ownPathLines())
    if (!_profile.path || std::any_of(_unreachable.begin(), _unreachable.end(),
                                      [&](const OwnPathLine &missing) { return missing.line == own.line; }))
      lines << own.line;
  return lines;
}

// Built from the record, not from the probe: a Flutter that is on the machine but not recorded
// gets no line. For Flutter the folder is "bin" below the recorded path. Where the helpers return
// no line, the tool is left out.
std::vector<ToolchainController::OwnPathLine> ToolchainController::_ownPathLines() const {
  std::vector<OwnPathLine> lines;
  const std::optional<RecordedInstall> flutter = _record[ToolId::flutter];
  if (flutter && flutter->path) {
    const QString bin = _paths.host().path().join({*flutter->path, QStringLiteral("bin")});
    if (const auto line = flutterPathLine(bin, _paths.home(), _paths.host()))
      lines.push_back({ToolId::flutter, bin, *line});
  }
  if (_record.owns(ToolId::brevixCli))
    if (const auto line = dartInstallPathLine(_paths.dartInstallBinDir(), _paths.home(), _paths.host()))
      lines.push_back({ToolId::brevixCli, _paths.dartInstallBinDir(), *line});
  return lines;
}

// Asked of the profile and a new terminal, never of the record: a tool is
// recorded before its line is written, and that write may fail.
QCoro::Task<std::vector<ToolchainController::OwnPathLine>> ToolchainController::_missingPathLines() {
  std::vector<OwnPathLine> missing;
  // Without a profile there is nothing to mend, and manualPathLines lists the lines by itself. On
  // Windows the check is not made.
  if (!_profile.path || _paths.host().isWindows())
    co_return missing;
  for (const OwnPathLine &own : _ownPathLines()) {
    // A folder that is gone needs no line, even while the record still names its tool.
    if (!QFileInfo(own.folder).isDir())
      continue;
    QCoro::Task<bool> asking = _installerNow().shellPathHolds(own.folder, own.line);
    if (!co_await std::move(asking))
      missing.push_back(own);
  }
  co_return missing;
}

// Writes the missing lines and adds each one to its tool's record entry, so that the entry later
// handed to the uninstaller names it.
QCoro::Task<> ToolchainController::_mendPathLines() {
  QCoro::Task<std::vector<OwnPathLine>> finding = _missingPathLines();
  for (const OwnPathLine &own : co_await std::move(finding)) {
    QCoro::Task<std::optional<RecordedPathLine>> adding = _installerNow().addToShellPath(own.folder, own.line);
    const std::optional<RecordedPathLine> added = co_await std::move(adding);
    // Read again after the wait and for each line, since _remember replaces _record; an entry
    // fetched before the loop could be out of date.
    const std::optional<RecordedInstall> entry = _record[own.id];
    if (!added || !entry)
      continue;
    QCoro::Task<> remembering = _remember(entry->copyWith(std::nullopt, mergedLines(entry->pathLines, {*added})));
    co_await std::move(remembering);
  }
}

// Made on first need and then reused.
ToolchainInstaller &ToolchainController::_installerNow() {
  if (!_installer)
    _installer = _makeInstaller(_paths);
  return *_installer;
}

std::vector<ToolId> ToolchainController::_installableIds() const {
  std::vector<ToolId> ids;
  for (const ToolStatus &status : _toolchain.inventory().installable())
    ids.push_back(status.spec.id);
  return ids;
}

// ---- probing

QCoro::Task<> ToolchainController::refresh(bool deep) {
  if (_refreshing)
    co_return;
  QCoro::Task<> probing = _probe(deep);
  co_await std::move(probing);
}

// An install must see the state after its last step, so a refresh that began
// before that step does not stand in for its own.
QCoro::Task<> ToolchainController::_refreshAfterOthers(bool deep) {
  // A loop, because several coroutines may wait for the same end. The first to wake can start its
  // own probe, and the next must then wait again.
  while (_refreshing) {
    // A copy, as _probe puts a new one-shot into the member while this coroutine may still be
    // waiting on the old one.
    OneShot<void> ended = _refreshEnded;
    co_await ended;
  }
  QCoro::Task<> probing = _probe(deep);
  co_await std::move(probing);
}

QCoro::Task<> ToolchainController::_probe(bool deep) {
  // Flag and one-shot change before the first co_await, so code that runs during the wait sees
  // them in step.
  _refreshing = true;
  _refreshEnded = OneShot<void>();
  Q_EMIT changed();
  try {
    QCoro::Task<Toolchain> probing = _options.probe(_manifest, _paths, _record, deep);
    // Assigned only when the probe succeeds; after a failure the previous result stays in use.
    _toolchain = co_await std::move(probing);
  } catch (...) {
    debugLine(QStringLiteral("refresh failed: ") + errorText(std::current_exception()));
  }
  // Has its own try, so the PATH lines are checked even when the probe failed. If this check
  // fails, the earlier _unreachable stays.
  try {
    QCoro::Task<std::vector<OwnPathLine>> finding = _missingPathLines();
    _unreachable = co_await std::move(finding);
  } catch (...) {
    debugLine(QStringLiteral("refresh failed: ") + errorText(std::current_exception()));
  }
  // Cleared before the one-shot settles: a waiter resumed by it tests _refreshing again and must
  // find it false.
  _refreshing = false;
  _refreshEnded.settle();
  Q_EMIT changed();
}

// ---- planning

QCoro::Task<std::optional<QString>> ToolchainController::preflight() {
  // None is also the answer when the call is turned away, so it does not prove that a plan exists;
  // installMissing asks _plan.covers.
  if (_preflighting || isInstalling())
    co_return std::nullopt;
  QCoro::Task<std::optional<QString>> planning = _preflight();
  co_return co_await std::move(planning);
}

// Plans all installable tools with one HTTP client and returns none or a message for the user. It
// does not test the flag itself, so its callers must make sure that no other preflight runs.
QCoro::Task<std::optional<QString>> ToolchainController::_preflight() {
  _preflighting = true;
  _preflightEnded = OneShot<void>();
  Q_EMIT changed();
  std::unique_ptr<HttpClient> client = _options.httpClient();
  std::optional<QString> result;
  try {
    std::vector<PlannedTool> planned;
    for (const ToolStatus &status : _toolchain.inventory().installable()) {
      QCoro::Task<PlannedTool> planning = planFor(*client, *_options.services, status, _paths.host().os());
      planned.push_back(co_await std::move(planning));
    }
    // Replaced as a whole once all tools are planned: if the third of three fails, _plan still
    // holds the earlier plan and not two new entries.
    _plan = InstallPlan(std::move(planned));
  } catch (const PlanException &error) {
    // A PlanException carries a text fit to show as it stands; other errors get an introduction
    // and a debug line.
    result = error.message();
  } catch (...) {
    const QString text = errorText(std::current_exception());
    debugLine(QStringLiteral("preflight failed: ") + text);
    result = QStringLiteral("Could not prepare the install: ") + text;
  }
  // Reached after success and failure alike, as both handlers only set the result.
  client->close();
  _preflighting = false;
  _preflightEnded.settle();
  Q_EMIT changed();
  co_return result;
}

// ---- installing

QCoro::Task<> ToolchainController::installMissing() {
  // A run also writes the PATH lines an earlier one could not.
  if (isInstalling() || (_installableIds().empty() && _unreachable.empty()))
    co_return;
  // A preflight already running (a set-up screen's) decides the plan first.
  while (_preflighting) {
    // A copy for the same reason as in _refreshAfterOthers. After the wait another install may
    // have started, hence the second test of isInstalling.
    OneShot<void> ended = _preflightEnded;
    co_await ended;
    if (isInstalling())
      co_return;
  }
  // Read after the wait, since a probe may have changed what is missing in the meantime.
  std::vector<ToolId> ids = _installableIds();
  if (ids.empty() && _unreachable.empty())
    co_return;
  if (!_plan.covers(ids)) {
    QCoro::Task<std::optional<QString>> planning = _preflight();
    const std::optional<QString> message = co_await std::move(planning);
    // Another install may have begun while this one planned.
    if (isInstalling())
      co_return;
    if (message) {
      // A failed plan shows in the same place as a failed install, so the log and output of an
      // earlier run are cleared, or they would appear beside a message they do not belong to.
      _installError = message;
      _installErrorLog.reset();
      _installErrorOutput.reset();
      Q_EMIT changed();
      co_return;
    }
    // The plan was made from the inventory as it stood during _preflight, so the ids are taken
    // anew to go with it.
    ids = _installableIds();
  }
  // _install deals with the failure of a single tool itself; what arrives here was thrown
  // elsewhere in the run, and it goes on to the caller after the clean-up.
  try {
    QCoro::Task<> running = _install(std::move(ids));
    co_await std::move(running);
  } catch (...) {
    // Unexpected: the run must not look active for ever.
    _installRunning = false;
    _cancelToken.reset();
    for (ToolProgress &state : _states)
      if (!isFinished(state.phase))
        state = state.copyWith(ToolPhase::cancelled);
    _publish();
    Q_EMIT changed();
    debugLine(QStringLiteral("install failed: ") + errorText(std::current_exception()));
    throw;
  }
}

// Rebuilds the public progress from _states. It must run after each change of _states and before
// changed(), or listeners read the old values.
void ToolchainController::_publish() { _progress.emplace(_states); }

// Installs the tools in the order given, one at a time. The first failure or a cancel turns the
// remaining ones to cancelled, and the error is published only after the loop. If flutter fails in
// {git, flutter, brevixCli}, the phases end as done, failed and cancelled.
QCoro::Task<> ToolchainController::_install(std::vector<ToolId> ids) {
  _installError.reset();
  _installErrorLog.reset();
  _installErrorOutput.reset();
  _installRunning = true;
  // The local pointer keeps the token for the whole run; the member is what cancelInstall reaches,
  // and it is emptied at the end.
  const CancelTokenPtr token = std::make_shared<CancelToken>();
  _cancelToken = token;
  _states.clear();
  // _states[i] belongs to ids[i]; the loop and the report below rely on the equal order.
  for (const ToolId id : ids)
    _states.push_back(ToolProgress{id, ToolPhase::queued, 0, 0, std::nullopt, std::nullopt});
  _publish();
  Q_EMIT changed();

  std::optional<QString> failure;
  std::optional<ToolInstallException> failureDetail;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ToolId id = ids[i];
    // Goes on instead of leaving the loop, so that each remaining tool gets a final phase.
    if (failure || token->cancelled()) {
      _states[i] = _states[i].copyWith(ToolPhase::cancelled);
      _publish();
      Q_EMIT changed();
      continue;
    }
    // Reports after the step has ended change nothing.
    const auto active = std::make_shared<bool>(true);
    // The flag is shared by pointer, because the installer may keep a copy of the report beyond
    // this pass of the loop.
    ToolProgressReport report = [this, i, active](const ToolProgress &state) {
      if (!*active)
        return;
      _states[i] = state;
      _publish();
      Q_EMIT changed();
    };
    std::optional<QString> message;
    std::optional<QString> detail;
    try {
      QCoro::Task<> step = _installOne(id, token, report);
      co_await std::move(step);
      _states[i] = _states[i].copyWith(ToolPhase::done);
    } catch (const InstallCancelled &) {
      // A cancel leaves `message` empty, so it is neither logged nor shown as an error.
      _states[i] = _states[i].copyWith(ToolPhase::cancelled);
    } catch (const ToolInstallException &error) {
      message = error.message();
      // Kept whole until the end of the run, where its log and its output are published
      // separately; setup.log gets the output, or the log when there is none.
      failureDetail = error;
      detail = error.output() ? error.output() : error.log();
    } catch (const QString &text) {
      message = text;
    } catch (...) {
      message = errorText(std::current_exception());
    }
    *active = false;
    if (message) {
      _states[i] = _states[i].copyWith(ToolPhase::failed, std::nullopt, std::nullopt, std::nullopt, message);
      failure = message;
      if (detail)
        debugLine(*message + u'\n' + *detail);
      _logFailure(id, *message, detail);
    }
    _publish();
    Q_EMIT changed();
    // Needed between tools, not just at the end: _installBrevix takes the Dart executable from
    // _toolchain, and a Flutter installed a moment ago appears there only after a probe.
    QCoro::Task<> refreshing = _refreshAfterOthers(false);
    co_await std::move(refreshing);
  }
  // The profile is touched only after a run without failure or cancel. With no tool to install,
  // this step is the whole purpose of the run.
  if (!failure && !token->cancelled()) {
    try {
      QCoro::Task<> mending = _mendPathLines();
      co_await std::move(mending);
    } catch (...) {
      failure = errorText(std::current_exception());
      debugLine(*failure);
    }
  }

  _installError = failure;
  if (failureDetail) {
    _installErrorLog = failureDetail->log();
    _installErrorOutput = failureDetail->output();
  }
  _cancelToken.reset();
  // The deep probe comes once, at the end. _installRunning is cleared after it, so a new run
  // starts from the inventory that this one produced.
  QCoro::Task<> refreshing = _refreshAfterOthers(true);
  co_await std::move(refreshing);
  _installRunning = false;
  Q_EMIT changed();
}

// Runs the step for one tool and leaves its exceptions to _install, which turns them into a phase.
// Developer Mode and Brevix get no token, so a cancel during either takes effect only once the
// step is over.
QCoro::Task<> ToolchainController::_installOne(ToolId id, CancelTokenPtr token, ToolProgressReport report) {
  switch (id) {
  case ToolId::commandLineTools: {
    QCoro::Task<RecordedInstall> installing = _installerNow().installCommandLineTools(token, report);
    // The entry is written after the installer has returned, so an install that throws leaves no
    // record of itself.
    QCoro::Task<> remembering = _remember(co_await std::move(installing));
    co_await std::move(remembering);
    co_return;
  }
  case ToolId::developerMode: {
    QCoro::Task<RecordedInstall> installing = _installerNow().enableDeveloperMode(report);
    QCoro::Task<> remembering = _remember(co_await std::move(installing));
    co_await std::move(remembering);
    co_return;
  }
  case ToolId::git: {
    const std::optional<PlannedTool> planned = _plan[ToolId::git];
    // The tool may be missing from the plan or have no release there; the step then fails with a
    // message instead of reading an empty optional.
    if (!planned || !planned->git)
      throw ToolInstallException(QStringLiteral("No Git for Windows release was chosen."));
    QCoro::Task<RecordedInstall> installing = _installerNow().installGit(*planned->git, token, report);
    QCoro::Task<> remembering = _remember(co_await std::move(installing));
    co_await std::move(remembering);
    co_return;
  }
  case ToolId::systemPackages:
    // The studio never installs system packages itself.
    throw ToolInstallException(QStringLiteral("Install the missing system packages from a terminal."));
  case ToolId::flutter: {
    QCoro::Task<> installing = _installFlutter(token, report);
    co_await std::move(installing);
    co_return;
  }
  case ToolId::brevixCli: {
    QCoro::Task<> installing = _installBrevix(report);
    co_await std::move(installing);
    co_return;
  }
  }
}

QCoro::Task<> ToolchainController::_installFlutter(CancelTokenPtr token, ToolProgressReport report) {
  const std::optional<RecordedInstall> recorded = _record[ToolId::flutter];
  const std::optional<ToolStatus> status = _toolchain.inventory()[ToolId::flutter];
  // An upgrade needs a recorded install to work on. Without one, even a tool marked for update
  // takes the full install below, which needs a planned release.
  if (status && status->action == ToolAction::update && recorded) {
    QCoro::Task<RecordedInstall> upgrading = _installerNow().upgradeFlutter(*recorded, report);
    QCoro::Task<> remembering = _remember(co_await std::move(upgrading));
    co_await std::move(remembering);
    co_return;
  }
  const std::optional<PlannedTool> planned = _plan[ToolId::flutter];
  if (!planned || !planned->flutter)
    throw ToolInstallException(QStringLiteral("No Flutter release was chosen."));
  QCoro::Task<RecordedInstall> installing = _installerNow().installFlutter(*planned->flutter, token, report, recorded);
  RecordedInstall installed = co_await std::move(installing);
  // A re-install keeps the PATH lines of the install it replaces.
  installed.pathLines = recorded ? recorded->pathLines : std::vector<RecordedPathLine>();
  // Recorded before the configuration, which may throw: the files are on disk by now, and without
  // an entry uninstallTool would not remove them.
  QCoro::Task<> remembering = _remember(installed);
  co_await std::move(remembering);
  if (!installed.path)
    co_return;
  QCoro::Task<std::optional<RecordedPathLine>> configuring = _installerNow().configureFlutter(*installed.path, report);
  const std::optional<RecordedPathLine> added = co_await std::move(configuring);
  // A second save is needed only for a line that the entry does not hold yet.
  if (added && std::find(installed.pathLines.begin(), installed.pathLines.end(), *added) == installed.pathLines.end()) {
    installed.pathLines.push_back(*added);
    QCoro::Task<> again = _remember(installed);
    co_await std::move(again);
  }
}

QCoro::Task<> ToolchainController::_installBrevix(ToolProgressReport report) {
  // Comes from the latest probe, which _install repeats after the Flutter step.
  const std::optional<QString> dart = _toolchain.dartExecutable();
  if (!dart)
    throw ToolInstallException(QStringLiteral("Brevix needs Flutter, and no usable Flutter was found."));
  const std::optional<PlannedTool> planned = _plan[ToolId::brevixCli];
  if (!planned || !planned->version)
    throw ToolInstallException(QStringLiteral("No Brevix version was chosen."));
  const QString launcher =
      _paths.host().path().join({_paths.dartInstallBinDir(), _paths.host().installedExecutableName()});
  // Looked up before the install, because afterwards the launcher would be there in either case.
  const bool launcherExisted = QFileInfo::exists(launcher);
  const std::optional<RecordedInstall> recorded = _record[ToolId::brevixCli];
  QCoro::Task<RecordedInstall> installing = _installerNow().installBrevix(*planned->version, *dart, report);
  const RecordedInstall installed = co_await std::move(installing);
  // The user's own CLI, already reachable: updated, but never ours to remove.
  if (!recorded && launcherExisted && installed.pathLines.empty())
    co_return;
  // Keeps the lines of the earlier entry, so that uninstallBrevix still learns of them when this
  // install reports none.
  const std::vector<RecordedPathLine> lines =
      mergedLines(recorded ? recorded->pathLines : std::vector<RecordedPathLine>(), installed.pathLines);
  QCoro::Task<> remembering = _remember(installed.copyWith(std::nullopt, lines));
  co_await std::move(remembering);
}

// Only asks for the cancel: the running tool changes its phase when its step ends. Without a run
// there is no token, and only the signal is sent.
void ToolchainController::cancelInstall() {
  if (_cancelToken)
    _cancelToken->cancel();
  Q_EMIT changed();
}

// ---- the record

QCoro::Task<> ToolchainController::_remember(RecordedInstall entry) {
  QCoro::Task<> saving = _saveRecord(_record.withTool(std::move(entry)));
  co_await std::move(saving);
}

// After construction, _record changes only here. Memory is updated first and a failed write is
// just logged, so the session goes on with the correct record; persistRecord can try the write
// again.
QCoro::Task<> ToolchainController::_saveRecord(InstallRecord record) {
  _record = std::move(record);
  try {
    QCoro::Task<> saving = _record.save(_paths.installRecordFile());
    co_await std::move(saving);
  } catch (...) {
    debugLine(QStringLiteral("could not save the install record: ") + errorText(std::current_exception()));
  }
}

QCoro::Task<> ToolchainController::persistRecord() {
  QCoro::Task<> saving = _saveRecord(_record);
  co_await std::move(saving);
}

// Appends one entry with time, tool, message and detail, followed by a blank line. Problems with
// the log end as debug lines, since the caller is already reporting the install error itself.
void ToolchainController::_logFailure(ToolId id, const QString &message, const std::optional<QString> &detail) const {
  const std::optional<QString> folder = _paths.localDataRoot();
  if (!folder)
    return;
  const QString file = _paths.host().path().join({*folder, QStringLiteral("setup.log")});
  const QString entry = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QStringLiteral("  ") +
                        enumName(id) + QStringLiteral(": ") + message + u'\n' +
                        detail.value_or(QStringLiteral("(no detail)")) + QStringLiteral("\n\n");
  QFile log(file);
  if (!QDir().mkpath(*folder)) {
    debugLine(QStringLiteral("could not write setup.log: could not create ") + *folder);
    return;
  }
  // The flush brings out a buffered write error, such as a full disk, while it can still be
  // reported.
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(entry.toUtf8()) < 0 || !log.flush())
    debugLine(QStringLiteral("could not write setup.log: ") + log.errorString());
}

// ---- removing

QCoro::Task<> ToolchainController::uninstallTool(ToolId id) {
  // A copy that lives in this frame: the installer works with it across the wait, even if _record
  // is replaced meanwhile.
  const std::optional<RecordedInstall> entry = _record[id];
  // A tool without an entry was not recorded as the studio's own, so it is left alone.
  if (!entry || id == ToolId::systemPackages)
    co_return;
  // The record is a file a user can edit: only the studio's own folders go.
  if (entry->path && !_paths.isOwnInstallLocation(id, *entry->path))
    throw ToolInstallException(QStringLiteral("Tarnwick did not install ") + displayName(id) + QStringLiteral(" at ") +
                               *entry->path + QStringLiteral(". Remove it yourself."));
  ToolchainInstaller &installer = _installerNow();
  // An ordinary lambda that returns the installer's task and is not a coroutine itself, so its
  // captured references are not used after the call.
  QCoro::Task<> removing = [&]() -> QCoro::Task<> {
    switch (id) {
    case ToolId::git:
      return installer.uninstallGit(*entry);
    case ToolId::developerMode:
      return installer.disableDeveloperMode();
    case ToolId::commandLineTools:
      return installer.uninstallCommandLineTools();
    case ToolId::brevixCli:
      return installer.uninstallBrevix(*entry, _toolchain.dartExecutable());
    case ToolId::flutter:
    case ToolId::systemPackages:
      break;
    }
    // Only Flutter arrives here, as system packages were turned away at the top.
    return installer.uninstallFlutter(*entry);
  }();
  co_await std::move(removing);
  // The entry goes after the removal has finished. If the removal throws, it stays, and the user
  // can try again.
  QCoro::Task<> saving = _saveRecord(_record.without(id));
  co_await std::move(saving);
}

// Lists the recorded tools that are still in place. The record alone is not enough, since a user
// may have deleted a tool by hand or switched Developer Mode off.
QCoro::Task<std::vector<ToolId>> ToolchainController::removableTools() const {
  const PathContext &path = _paths.host().path();
  std::vector<ToolId> removable;
  // Runs against the order of ToolId: Brevix comes before Flutter, because uninstallBrevix is
  // given the Dart executable that belongs to Flutter.
  for (const ToolId id : {ToolId::brevixCli, ToolId::flutter, ToolId::git, ToolId::developerMode,
                          ToolId::commandLineTools}) {
    const std::optional<RecordedInstall> entry = _record[id];
    if (!entry)
      continue;
    // The same test as in uninstallTool, so a tool whose removal would be refused is not offered.
    if (entry->path && !_paths.isOwnInstallLocation(id, *entry->path))
      continue;
    bool present = false;
    switch (id) {
    case ToolId::brevixCli:
      present = entry->path && QFileInfo(*entry->path).isFile();
      break;
    case ToolId::flutter:
      present = entry->path && QFileInfo(*entry->path).isDir();
      break;
    case ToolId::git:
      present = entry->path && QFileInfo(path.join({*entry->path, QStringLiteral("cmd"), QStringLiteral("git.exe")})).isFile();
      break;
    case ToolId::developerMode:
      // Developer Mode has no folder to look for; the registry value is 1 while it is on.
      present = _options.windows->readDword(RegistryRoot::localMachine, kAppModelUnlock,
                                            QStringLiteral("AllowDevelopmentWithoutDevLicense")) == 1u;
      break;
    case ToolId::commandLineTools:
      present = QFileInfo(QStringLiteral("/Library/Developer/CommandLineTools")).isDir();
      break;
    case ToolId::systemPackages:
      break;
    }
    if (present)
      removable.push_back(id);
  }
  co_return removable;
}

// Lets Dart clear its own cache where a usable Flutter supplies one, and otherwise deletes the
// default cache folder. None means success, a text is the error to show.
QCoro::Task<std::optional<QString>> ToolchainController::clearPubCache() {
  const std::optional<QString> dart = _toolchain.dartExecutable();
  if (!dart) {
    // The cache itself, never what a link in or at it points to.
    try {
      Downloads::deleteLinkSafe(_paths.defaultPubCache());
    } catch (const FileSystemException &error) {
      co_return error.message();
    }
    co_return std::nullopt;
  }
  try {
    // Without --force the command asks for confirmation, and nobody is there to answer.
    const ToolCommand command = resolveToolCommand(
        *dart, {QStringLiteral("pub"), QStringLiteral("cache"), QStringLiteral("clean"), QStringLiteral("--force")},
        _paths.host());
    ProcessRun run;
    run.program = command.executable;
    run.arguments = command.arguments;
    run.environment = _toolchain.processEnvironment().toProcessEnvironment();
    run.discardOutput = true;
    QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
    const ProcessEnd end = co_await std::move(running);
    // Tested first, because a program that did not start has no exit code to judge.
    if (!end.startError.isEmpty())
      co_return end.startError;
    if (end.exitCode == 0)
      co_return std::nullopt;
    const QString output = QString::fromLocal8Bit(end.standardError).trimmed();
    if (!output.isEmpty())
      co_return output;
    // The last resort when the command fails without a word; -1 stands for a missing exit code.
    co_return QStringLiteral("dart pub cache clean failed (exit %1).").arg(end.exitCode.value_or(-1));
  } catch (...) {
    co_return errorText(std::current_exception());
  }
}

// The error text is held back until the end, so the refresh runs after success and failure alike:
// a removal that failed halfway may still have changed what is installed.
QCoro::Task<std::optional<QString>> ToolchainController::removeLegacyInstall() {
  std::optional<QString> result;
  try {
    QCoro::Task<> removing = _installerNow().removeLegacyInstall();
    co_await std::move(removing);
  } catch (...) {
    const QString text = errorText(std::current_exception());
    debugLine(QStringLiteral("legacy cleanup failed: ") + text);
    result = QStringLiteral("Could not remove the tools an earlier version installed: ") + text;
  }
  // What was removed must show, even when a refresh was already running.
  QCoro::Task<> refreshing = _refreshAfterOthers(false);
  co_await std::move(refreshing);
  co_return result;
}

// Failures are logged and swallowed, so a caller needs no handling of its own.
QCoro::Task<> ToolchainController::collectGarbage() {
  try {
    QCoro::Task<> collecting = _installerNow().collectGarbage();
    co_await std::move(collecting);
  } catch (...) {
    debugLine(QStringLiteral("garbage collection failed: ") + errorText(std::current_exception()));
  }
}

void ToolchainController::acknowledgeFlutterNotice() {
  // Set before the preference is written, so the notice disappears at once. If the write fails, it
  // is back after the next start.
  _noticeSeen = true;
  Q_EMIT changed();
  try {
    _options.openPreferences()->setBool(kNoticeKey, true);
  } catch (...) {
    debugLine(QStringLiteral("could not save the notice: ") + errorText(std::current_exception()));
  }
}

} // namespace tarnwick

#include "moc_toolchain_controller.cpp"
