/*
 * Finds the development tools a machine has, judges each against the manifest, and picks the
 * action that would put it right. ToolProbe::inventory drives the work: Flutter is settled first,
 * because the Dart executable of the resolved SDK leads the PATH that Brevix is run with, and then
 * the other probes are started and awaited. The Flutter, Brevix and Git probes gather possible
 * places, read or run what is there through ProbeSystem, and turn the answers into candidates from
 * which the action is chosen. The login shell's PATH is read at most once per ToolProbe and shared
 * by searches that the process's own PATH did not answer. A child process that fails gives an
 * empty result rather than an exception.
 */
#include "app/toolchain/tool_probe.h"

#include "app/toolchain/linux_packages.h"
#include "app/toolchain/login_shell_path.h"
#include "app/platform/process_run.h"
#include "core/async/async.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <utility>

namespace tarnwick {

namespace {

// A probe keeps this much of each output stream; garbled or hostile output
// must not cost the probe its time or memory.
constexpr qsizetype kMaxStreamBytes = 1 << 20;

// QFileInfo follows symbolic links, so a link to a file counts as a file, while a dangling link or
// a link to a folder does not.
bool machineIsFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// One execute bit of owner, group or others is enough. Whether the current user holds that bit is
// not asked, so a file accepted here can still fail to start; run then answers with its default
// result.
bool machineIsExecutableFile(const QString &path) {
  if (path.isEmpty())
    return false;
  const QFileInfo info(path);
  return info.isFile() &&
         (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
}

// Walks PATH in order and tries each platform name within a folder before going on, so an earlier
// folder wins whatever the later ones hold. With PATH /a:/b and a runnable tool in both, the
// answer is /a/tool. The runnable test is passed in so that one walk serves both the real disk and
// a ProbeSystem.
template <typename IsRunnable>
std::optional<QString> searchPath(const QString &command, const std::optional<QString> &pathText,
                                  const HostPlatform &host, const std::optional<QString> &pathExt,
                                  IsRunnable isRunnable) {
  if (!pathText || pathText->isEmpty())
    return std::nullopt;
  const QStringList names = host.executableNames(command, pathExt);
  for (const QString &entry : pathText->split(host.pathListSeparator())) {
    // A POSIX shell reads an empty entry, as in /usr/bin::/bin, as the current folder. Skipping it
    // keeps the working directory out of the search.
    if (entry.isEmpty())
      continue;
    for (const QString &name : names) {
      const QString candidate = host.path().join({entry, name});
      if (isRunnable(candidate))
        return candidate;
    }
  }
  return std::nullopt;
}

// The framework tool's and Git's verdict on a version read from output.
ToolVerdict versionVerdict(const std::optional<ToolVersion> &version, const ToolSpec &spec) {
  // Output without a readable version means a copy that is present but cannot be judged, which is
  // kept apart from one that is merely too old or too new.
  if (!version)
    return {ToolFitness::unusable, QStringLiteral("could not read its version")};
  if (spec.accepts.allows(version))
    return {ToolFitness::satisfied, std::nullopt};
  // For version 2.30.1 and a range whose source reads >=2.40.0, the reason is "2.30.1 (needs
  // >=2.40.0)".
  return {ToolFitness::wrongVersion, version->toString() + QStringLiteral(" (needs ") + spec.accepts.source() +
                                         QLatin1Char(')')};
}

// Takes the first number with at least two dotted parts, so "git version 2.45.1.windows.1" gives
// 2.45.1 and a lone 7 gives none. A suffix is kept only when a hyphen joins it, as in
// 3.1.0-beta.2.
std::optional<ToolVersion> versionInText(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral("(\\d+\\.\\d+(?:\\.\\d+)?(?:-[0-9A-Za-z.]+)?)"));
  const auto match = pattern.match(text.trimmed());
  if (!match.hasMatch())
    return std::nullopt;
  return ToolVersion::tryParse(match.captured(1));
}

// An empty list answers false, which lets the action rules below fall through to an install when
// nothing was listed.
bool anySatisfied(const std::vector<ToolCandidate> &candidates) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [](const ToolCandidate &c) { return c.fitness == ToolFitness::satisfied; });
}

// Leaves the optional fields none and the details empty; a caller fills in what it learned, so a
// field that is still none means unknown.
ToolCandidate bareCandidate(ToolId id, ToolSource source, ToolFitness fitness) {
  return ToolCandidate{id, source, fitness, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
}

} // namespace

// ---------------------------------------------------------------------------
// The real machine

MachineProbeSystem::MachineProbeSystem(const HostPlatform &host, std::optional<Environment> environment)
    : _environment(environment ? host.copyEnvironment(*environment) : Environment::system(host.isWindows())),
      _windows(host.isWindows() ? makeWindowsSystem() : std::make_unique<NoWindowsSystem>()) {}

bool MachineProbeSystem::isFile(const QString &path) const { return machineIsFile(path); }

bool MachineProbeSystem::isDirectory(const QString &path) const {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool MachineProbeSystem::isExecutableFile(const QString &path) const { return machineIsExecutableFile(path); }

// None stands for a missing path, a folder or a file that cannot be opened; an empty file gives an
// empty string instead. Bytes that are not valid UTF-8 become replacement characters rather than
// an error.
std::optional<QString> MachineProbeSystem::readText(const QString &path) const {
  if (!machineIsFile(path))
    return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

// canonicalFilePath is empty when the path does not exist, for instance for a dangling link. The
// path as given is then returned, so callers need no separate failure case.
QString MachineProbeSystem::resolveLinks(const QString &path) const {
  const QString target = QFileInfo(path).canonicalFilePath();
  return target.isEmpty() ? path : target;
}

QCoro::Task<ProbeCommandResult> MachineProbeSystem::run(ToolCommand command, Environment environment,
                                                        std::chrono::milliseconds limit) {
  ProcessRun run;
  run.program = command.executable;
  run.arguments = command.arguments;
  run.environment = environment.toProcessEnvironment();
  run.outputCap = kMaxStreamBytes;
  run.limit = limit;
  // A session of its own gives the child its own process group, which the group kill below depends
  // on: without it the child would share the group of this program.
  run.prepare = [](QProcess &process) { detail::startInOwnSession(process); };
  // Its whole group: a grandchild holding the output open goes too.
  run.killAlso = [](qint64 pid) { detail::killProcessGroup(pid); };
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await std::move(running);
  // A process that did not start or ran past the limit gives the default result, and whatever it
  // had written by then is dropped, so half an answer is not parsed as a whole one.
  if (!end.started || end.timedOut)
    co_return ProbeCommandResult{};
  co_return ProbeCommandResult{end.exitCode, QString::fromUtf8(end.standardOutput), QString::fromUtf8(end.standardError)};
}

QCoro::Task<std::optional<QString>> MachineProbeSystem::loginShellPath(HostPlatform host,
                                                                       std::chrono::milliseconds limit) {
  LoginShellOptions options;
  options.shellOverride = loginShell;
  options.timeout = limit;
  options.host = host;
  // This is a plain pointer into an object the system owns, so the system has to outlive the
  // awaited capture.
  options.windows = _windows.get();
  co_return co_await captureLoginShellPath(std::move(options));
}

// ---------------------------------------------------------------------------
// Command search and the shared verdicts

std::optional<QString> whichOnPath(const QString &command, const std::optional<QString> &pathText,
                                   const HostPlatform &host, const std::optional<QString> &pathExt) {
  // On Windows being a file is enough, since the names tried come from executableNames with
  // PATHEXT. Elsewhere an execute bit is required, so a plain text file of the same name is passed
  // over.
  return searchPath(command, pathText, host, pathExt, [&](const QString &candidate) {
    return host.isWindows() ? machineIsFile(candidate) : machineIsExecutableFile(candidate);
  });
}

// Follows the rule of the overload above but asks the given ProbeSystem, so the search sees the
// same machine as the rest of the probe.
std::optional<QString> whichOnPath(const ProbeSystem &system, const QString &command,
                                   const std::optional<QString> &pathText, const HostPlatform &host,
                                   const std::optional<QString> &pathExt) {
  return searchPath(command, pathText, host, pathExt, [&](const QString &candidate) {
    return host.isWindows() ? system.isFile(candidate) : system.isExecutableFile(candidate);
  });
}

// Compares whole entries, not text within them: /opt/a/bin2 does not make /opt/a/bin count as
// present. No PATH at all answers false.
bool pathContainsDir(const std::optional<QString> &pathText, const QString &folder, const HostPlatform &host) {
  if (!pathText)
    return false;
  const QStringList entries = pathText->split(host.pathListSeparator());
  return std::any_of(entries.begin(), entries.end(), [&](const QString &entry) {
    return !entry.isEmpty() && host.pathEquals(entry, folder);
  });
}

// There are three outcomes: none for text that is not a JSON object, an empty FlutterInfo for a
// field of the wrong type, and otherwise the values read, where the version may still be none.
// qualifyFlutter treats each case without a version alike.
std::optional<FlutterInfo> FlutterInfo::parse(const QString &text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject())
    return std::nullopt;
  const QJsonObject object = document.object();
  // A value of the wrong type is a version file that cannot be read.
  for (const char *key : {"frameworkVersion", "channel", "dartSdkVersion", "frameworkRevision"}) {
    // The whole file is rejected, not just the bad field. With "channel": 5 beside a good version,
    // dropping only the channel would leave it empty, and qualifyFlutter lets an empty channel
    // pass.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isNull() && !value.isString())
      return FlutterInfo{};
  }
  FlutterInfo info;
  const QJsonValue version = object.value(QLatin1String("frameworkVersion"));
  if (version.isString())
    info.frameworkVersion = ToolVersion::tryParse(version.toString());
  // A missing or null channel becomes an empty string, which stands for unknown and is not held
  // against the SDK.
  info.channel = object.value(QLatin1String("channel")).toString().trimmed();
  return info;
}

// The first check that fails decides, so the order matters: launcher, Dart SDK, channel, version.
// An SDK on the beta channel is reported for its channel even when its version number would be
// accepted, and a missing Dart SDK hides both.
ToolVerdict qualifyFlutter(const FlutterObservation &observation, const ToolSpec &spec) {
  if (!observation.launcherExists)
    return {ToolFitness::notFound, std::nullopt};
  if (!observation.dartExists)
    return {ToolFitness::incomplete, QStringLiteral("its Dart SDK has not been downloaded yet")};
  if (observation.info && observation.info->frameworkVersion) {
    const QString &channel = observation.info->channel;
    if (!channel.isEmpty() && channel != QLatin1String("stable"))
      return {ToolFitness::wrongVersion, QStringLiteral("on channel ") + channel + QStringLiteral(" (needs stable)")};
    const ToolVersion &version = *observation.info->frameworkVersion;
    if (spec.accepts.allows(version))
      return {ToolFitness::satisfied, std::nullopt};
    return {ToolFitness::wrongVersion,
            version.toString() + QStringLiteral(" (needs ") + spec.accepts.source() + QLatin1Char(')')};
  }
  return {ToolFitness::unusable, QStringLiteral("could not read the Flutter version")};
}

// Picks the JSON object out of output that may have notices around it. A start is a line opening
// with a brace, and the text grows line by line until it parses. For the lines "Welcome", "{",
// "\"flutterRoot\": \"/opt/flutter\"", "}" the start is the second line, the parse happens at the
// fourth, and /opt/flutter is returned. None means that no start led to an object with a string
// flutterRoot.
std::optional<QString> parseFlutterRoot(const QString &output) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
  const QStringList lines = output.split(breaks);
  std::vector<QByteArray> bytes;
  std::vector<bool> closes;
  bytes.reserve(size_t(lines.size()));
  closes.reserve(size_t(lines.size()));
  for (const QString &line : lines) {
    // Lines are kept as UTF-8 because the parser's error offset counts bytes and is compared with
    // byte positions below. Converting here also spares doing it again for every start.
    bytes.push_back(line.toUtf8());
    closes.push_back(line.trimmed().endsWith(QLatin1Char('}')));
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!lines[qsizetype(i)].trimmed().startsWith(QLatin1Char('{')))
      continue;
    QByteArray text;
    for (size_t k = i; k < bytes.size(); ++k) {
      if (k > i)
        text += '\n';
      // Measured after the joining newline, so it is the offset of line k's first byte. An error
      // at or beyond it may only mean that the text is still too short, which further lines can
      // mend.
      const qsizetype lineStart = text.size();
      text += bytes[k];
      // Only a line that ends in a closing brace can complete the object, so the parser is not run
      // for the others.
      if (!closes[k])
        continue;
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(text, &error);
      if (error.error == QJsonParseError::NoError) {
        // An object without a string flutterRoot does not end the search; the outer loop goes on
        // with the next line that opens with a brace.
        const QJsonValue root = document.object().value(QLatin1String("flutterRoot"));
        if (document.isObject() && root.isString())
          return root.toString();
        break; // any longer text has something after this value
      }
      // An error before line k fails every longer text the same way.
      if (error.offset < lineStart)
        break;
    }
  }
  return std::nullopt;
}

// Any copy that fits means nothing to do. Otherwise the first copy found decides alone: one the
// record owns may be updated or installed again, and one it does not own is left to the user. A
// foreign SDK of the wrong version listed before a broken recorded one therefore gives manual.
ToolAction flutterAction(const std::vector<ToolCandidate> &candidates, const InstallRecord &record,
                         const HostPlatform &host) {
  if (anySatisfied(candidates))
    return ToolAction::none;
  // A deep probe also lists places where nothing was found. Passing over them keeps an empty
  // machine on install rather than manual.
  const auto first = std::find_if(candidates.begin(), candidates.end(),
                                  [](const ToolCandidate &c) { return c.fitness != ToolFitness::notFound; });
  if (first == candidates.end())
    return ToolAction::install;
  if (record.owns(ToolId::flutter, first->installDir, host))
    return first->fitness == ToolFitness::wrongVersion ? ToolAction::update : ToolAction::install;
  return ToolAction::manual;
}

// Unlike Flutter, who installed the copy plays no part: one that is found but does not fit, even
// one whose version cannot be read, leads to an update.
ToolAction brevixAction(const std::vector<ToolCandidate> &candidates) {
  if (anySatisfied(candidates))
    return ToolAction::none;
  const bool anyFound = std::any_of(candidates.begin(), candidates.end(),
                                    [](const ToolCandidate &c) { return c.fitness != ToolFitness::notFound; });
  return anyFound ? ToolAction::update : ToolAction::install;
}

// ---------------------------------------------------------------------------
// The probe

ToolProbe::ToolProbe(ToolManifest manifest, ToolchainPaths paths, InstallRecord record,
                     std::shared_ptr<ProbeSystem> system)
    : _manifest(std::move(manifest)), _paths(std::move(paths)), _record(std::move(record)),
      _system(system ? std::move(system) : std::make_shared<MachineProbeSystem>(_paths.host())) {}

std::optional<QString> ToolProbe::env(const QString &key) const { return _system->environment().get(key); }

// The process's own PATH comes first; the login shell's is read only when that fails, since a
// program started from the desktop often has a shorter PATH than a terminal. The result also
// carries the PATH that had the command, because a launcher may have to be run with that same
// PATH.
QCoro::Task<std::optional<ToolProbe::Located>> ToolProbe::_locate(QString command) {
  const auto pathText = env(QStringLiteral("PATH"));
  const auto pathExt = env(QStringLiteral("PATHEXT"));
  // A hit implies that pathText has a value, as searchPath answers none without one, so it can be
  // dereferenced here.
  if (auto found = whichOnPath(*_system, command, pathText, host(), pathExt))
    co_return Located{*found, *pathText};
  const std::optional<QString> loginPath = co_await _resolveLoginShellPath();
  if (auto found = whichOnPath(*_system, command, loginPath, host(), pathExt))
    co_return Located{*found, *loginPath};
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ToolProbe::_which(QString command) {
  const auto found = co_await _locate(std::move(command));
  if (!found)
    co_return std::nullopt;
  co_return found->path;
}

// The first caller starts the read and later ones await the same answer, a failed one included.
// Probes that run side by side would otherwise each start a login shell.
QCoro::Task<std::optional<QString>> ToolProbe::_resolveLoginShellPath() {
  if (!_loginShellPath) {
    // Put in place before the read starts, so that a caller arriving while it is under way finds
    // it and starts no second one.
    _loginShellPath.emplace();
    // The probe is a parameter, not a capture: a coroutine copies its parameters into its frame,
    // but captures stay in the lambda object, which is gone at the end of this block while the
    // read may still be running.
    auto read = [](ToolProbe *probe, OneShot<std::optional<QString>> shot) -> QCoro::Task<void> {
      shot.settle(co_await probe->_readLoginShellPath());
    };
    detach(read(this, *_loginShellPath), QStringLiteral("ToolProbe"));
  }
  const OneShot<std::optional<QString>> shot = *_loginShellPath;
  co_return co_await shot;
}

// Must not throw. The detached read settles the shot with this result, and an exception would skip
// that step and leave the callers waiting.
QCoro::Task<std::optional<QString>> ToolProbe::_readLoginShellPath() {
  try {
    co_return co_await _system->loginShellPath(host(), _system->limits.loginShell);
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<ProbeCommandResult> ToolProbe::_run(QString executable, QStringList arguments,
                                                Environment environment) {
  // Resolving the command is inside the try as well, so a command that cannot be resolved looks
  // the same to callers as one that failed to run.
  try {
    ToolCommand command = resolveToolCommand(executable, arguments, host());
    co_return co_await _system->run(std::move(command), std::move(environment), _system->limits.command);
  } catch (...) {
    co_return ProbeCommandResult{};
  }
}

// Joins both streams, since a tool may print its version on either; the newline keeps the end of
// one from running into the start of the other. The exit code is not looked at, so a version that
// can be read counts even after a failure.
QCoro::Task<QString> ToolProbe::_runForOutput(QString executable, QStringList arguments, Environment environment) {
  const ProbeCommandResult result = co_await _run(std::move(executable), std::move(arguments), std::move(environment));
  if (result.standardOutput.isEmpty() && result.standardError.isEmpty())
    co_return QString();
  co_return result.standardOutput + QLatin1Char('\n') + result.standardError;
}

// The install record alone decides the source. Tools without a folder of their own, such as
// Developer Mode, pass none as the path.
ToolSource ToolProbe::_sourceFor(ToolId id, const std::optional<QString> &path) const {
  return _record.owns(id, path, host()) ? ToolSource::tarnwick : ToolSource::host;
}

// --- Flutter ---------------------------------------------------------------

bool ToolProbe::_isFlutterSdk(const QString &root) const {
  // The launcher alone proves little, as a shim can sit in a folder named bin too. The
  // flutter_tools package is what sets a real SDK apart.
  return _system->isFile(path().join({root, QStringLiteral("bin"), host().flutterLauncherName()})) &&
         _system->isDirectory(path().join({root, QStringLiteral("packages"), QStringLiteral("flutter_tools")}));
}

// Judges an SDK from its files without starting it, because a first run of Flutter downloads its
// Dart SDK, and a probe should change nothing.
ToolCandidate ToolProbe::_flutterAt(const QString &root, const ToolSpec &spec) const {
  const QString versionFile = path().join({root, "bin", "cache", "flutter.version.json"});
  const QString launcher = path().join({root, QStringLiteral("bin"), host().flutterLauncherName()});
  const QString dart = path().join({root, "bin", "cache", "dart-sdk", "bin", host().dartExecutableName()});
  FlutterObservation observation;
  // A version file that is missing, unreadable or not a file reads as no
  // version: the SDK is then unusable, and the rest of the probe stands.
  if (const auto text = _system->readText(versionFile))
    observation.info = FlutterInfo::parse(*text);
  observation.launcherExists = _system->isFile(launcher);
  observation.dartExists = _system->isFile(dart);

  const ToolVerdict verdict = qualifyFlutter(observation, spec);
  const ToolSource source = _sourceFor(ToolId::flutter, root);
  // Nothing was found, so the candidate carries no folder or executable that a reader could take
  // for an install.
  if (verdict.fitness == ToolFitness::notFound)
    return bareCandidate(ToolId::flutter, source, ToolFitness::notFound);
  ToolCandidate candidate = bareCandidate(ToolId::flutter, source, verdict.fitness);
  candidate.installDir = root;
  candidate.executable = launcher;
  if (observation.info)
    candidate.version = observation.info->frameworkVersion;
  candidate.reason = verdict.reason;
  candidate.details.put(QStringLiteral("flutterRoot"), root);
  // inventory takes this detail from the resolved candidate to build the PATH for Brevix, so it is
  // set only when the file is there.
  if (observation.dartExists)
    candidate.details.put(QStringLiteral("dartExecutable"), dart);
  if (observation.info && !observation.info->channel.isEmpty())
    candidate.details.put(QStringLiteral("channel"), observation.info->channel);
  return candidate;
}

// The order is one of preference, as a shallow probe stops at the first root that fits. The
// recorded path may equal one of the fixed ones; _probeFlutter drops such repeats.
QStringList ToolProbe::_flutterRoots() const {
  QStringList roots;
  if (const auto recorded = _record[ToolId::flutter]; recorded && recorded->path)
    roots << *recorded->path;
  const QString &home = _paths.home();
  roots << _paths.flutterInstallDir() << _paths.installScriptFlutterDir()
        << path().join({home, "development", "flutter"}) << path().join({home, "flutter"})
        << path().join({home, "fvm", "default"});
  if (host().isWindows())
    roots << QStringLiteral("C:\\src\\flutter");
  return roots;
}

QCoro::Task<std::optional<ToolCandidate>> ToolProbe::_flutterOnPath(ToolSpec spec) {
  const auto found = co_await _locate(QStringLiteral("flutter"));
  if (!found)
    co_return std::nullopt;
  // Links are followed before the root is worked out. If /usr/local/bin/flutter links to
  // /opt/flutter/bin/flutter, the two dirname steps give /opt/flutter; without the link step they
  // would give /usr/local.
  const QString target = _system->resolveLinks(found->path);
  const QString root = path().normalize(path().dirname(path().dirname(target)));
  if (_isFlutterSdk(root))
    co_return _flutterAt(root, spec);
  // The command does not lie in an SDK, so it is taken for a launcher that has to be asked where
  // its SDK is.
  co_return co_await _flutterThroughLauncher(found->path, found->searchPath, spec);
}

// Runs the launcher to learn the SDK's root, then judges that root by its files like any other. A
// launcher that fails, names no root or names a folder that is not an SDK gives none, and the
// inventory then reports no Flutter on PATH.
QCoro::Task<std::optional<ToolCandidate>> ToolProbe::_flutterThroughLauncher(QString launcher, QString searchPath,
                                                                             ToolSpec spec) {
  Environment environment = host().essentialEnvironment(_system->environment());
  if (!host().isWindows()) {
    // HOME is the home this probe works with rather than the inherited one, so the launcher looks
    // up its SDK in the same place as the other steps.
    environment.set(QStringLiteral("HOME"), _paths.home());
    if (const auto tmp = env(QStringLiteral("TMPDIR")))
      environment.set(QStringLiteral("TMPDIR"), *tmp);
  }
  environment.set(QStringLiteral("PATH"), _launcherProbePath(launcher, searchPath));
  const QStringList arguments{QStringLiteral("--version"), QStringLiteral("--machine")};
  const QString output = co_await _runForOutput(launcher, arguments, environment);
  const auto reported = parseFlutterRoot(output);
  if (!reported)
    co_return std::nullopt;
  const QString root = path().normalize(*reported);
  if (!_isFlutterSdk(root))
    co_return std::nullopt;
  ToolCandidate candidate = _flutterAt(root, spec);
  candidate.installDir = root;
  // Replaces the SDK's own launcher that _flutterAt filled in, since this is the command that PATH
  // leads to.
  candidate.executable = launcher;
  candidate.details.put(QStringLiteral("launcher"), launcher);
  // Keeps the full search path, not the shortened one the launcher may have been run with above.
  candidate.details.put(QStringLiteral("launcherPath"), searchPath);
  co_return candidate;
}

// A launcher beside the fvm or puro command may call it by name, so the PATH stays whole in that
// case. Otherwise the launcher's folder is taken out: for /home/me/bin/flutter and
// /home/me/bin:/usr/bin, the launcher runs with /usr/bin.
QString ToolProbe::_launcherProbePath(const QString &launcher, const QString &searchPath) const {
  const QString folder = path().dirname(launcher);
  const auto pathExt = env(QStringLiteral("PATHEXT"));
  // The folder is handed over as a PATH of one entry, which limits the search to that folder.
  for (const FlutterWrapper wrapper : enumValues<FlutterWrapper>())
    if (whichOnPath(*_system, command(wrapper), folder, host(), pathExt))
      return searchPath;
  // Without its own folder a shim cannot run itself in a loop.
  QStringList kept;
  for (const QString &entry : searchPath.split(host().pathListSeparator()))
    if (!entry.isEmpty() && !host().pathEquals(entry, folder))
      kept << entry;
  return kept.join(host().pathListSeparator());
}

// Looks at FLUTTER_ROOT, then the SDK on PATH, then the usual folders. A shallow probe stops at
// the first that fits but keeps the misfits listed before it; a deep one goes through all and
// lists empty places too. With an old SDK in FLUTTER_ROOT and a good one on PATH, a shallow probe
// gives two candidates and no action.
ToolStatus ToolProbe::_probeFlutter(const ToolSpec &spec, bool deep, const std::optional<ToolCandidate> &onPath) const {
  std::vector<ToolCandidate> candidates;
  QStringList seen;
  auto isSeen = [&](const QString &root) {
    return std::any_of(seen.begin(), seen.end(), [&](const QString &s) { return host().pathEquals(s, root); });
  };
  // Answers true for "stop".
  auto tryRoot = [&](const std::optional<QString> &given) {
    if (!given || given->isEmpty())
      return false;
    const QString root = path().normalize(*given);
    if (isSeen(root))
      return false;
    // Noted before judging, so a root where nothing is found is not examined a second time either.
    seen << root;
    ToolCandidate candidate = _flutterAt(root, spec);
    const bool stop = candidate.fitness == ToolFitness::satisfied && !deep;
    if (candidate.fitness != ToolFitness::notFound || deep)
      candidates.push_back(std::move(candidate));
    return stop;
  };

  bool done = tryRoot(env(QStringLiteral("FLUTTER_ROOT")));
  // An SDK that FLUTTER_ROOT has already named is not listed again; the earlier candidate stands
  // for both.
  if (!done && onPath && !(onPath->installDir && isSeen(*onPath->installDir))) {
    if (onPath->installDir)
      seen << *onPath->installDir;
    if (onPath->fitness != ToolFitness::notFound || deep) {
      candidates.push_back(*onPath);
      done = onPath->fitness == ToolFitness::satisfied && !deep;
    }
  }
  if (!done)
    for (const QString &root : _flutterRoots())
      if (tryRoot(root))
        break;
  // Worked out before the next line moves the candidates away.
  const ToolAction action = flutterAction(candidates, _record, host());
  return ToolStatus{spec, std::move(candidates), action};
}

// A folder named by the environment is added in front of the defaults and does not replace them,
// so a default folder left on disk still counts.
QStringList ToolProbe::_wrapperHomes(FlutterWrapper wrapper) const {
  const QString &home = _paths.home();
  QStringList homes;
  if (wrapper == FlutterWrapper::fvm) {
    if (const auto cache = env(QStringLiteral("FVM_CACHE_PATH")))
      homes << *cache;
    homes << path().join({home, "fvm"});
    if (host().isWindows())
      homes << path().join({home, "AppData", "Local", "fvm"});
  } else {
    if (const auto root = env(QStringLiteral("PURO_ROOT")))
      homes << *root;
    homes << path().join({home, ".puro"});
  }
  return homes;
}

// A wrapper's folder is enough when its command is not found, as SDKs may be managed there
// although the command is on neither PATH.
QCoro::Task<std::vector<FlutterWrapper>> ToolProbe::_flutterWrappers() {
  std::vector<FlutterWrapper> found;
  for (const FlutterWrapper wrapper : enumValues<FlutterWrapper>()) {
    bool present = (co_await _which(command(wrapper))).has_value();
    if (!present) {
      const QStringList homes = _wrapperHomes(wrapper);
      present = std::any_of(homes.begin(), homes.end(), [&](const QString &h) { return _system->isDirectory(h); });
    }
    if (present)
      found.push_back(wrapper);
  }
  co_return found;
}

// --- The other tools -------------------------------------------------------

Environment ToolProbe::_brevixEnvironment(const std::optional<QString> &dartExecutable) const {
  // The Dart folder goes first so that the CLI meets the resolved SDK's dart before one in a
  // system folder. When no Flutter was resolved, only the system folders remain.
  QStringList pathEntries;
  if (dartExecutable)
    pathEntries << path().dirname(*dartExecutable);
  const QString &home = _paths.home();
  if (host().isWindows()) {
    Environment environment = host().essentialEnvironment(_system->environment());
    if (const auto systemRoot = env(QStringLiteral("SystemRoot")))
      pathEntries << path().join({*systemRoot, "System32"}) << *systemRoot;
    environment.set(QStringLiteral("PATH"), pathEntries.join(QLatin1Char(';')));
    // The profile folders are derived from the probe's home instead of being inherited, so the CLI
    // and the probe look at the same user files.
    environment.set(QStringLiteral("USERPROFILE"), home);
    environment.set(QStringLiteral("LOCALAPPDATA"), path().join({home, "AppData", "Local"}));
    environment.set(QStringLiteral("APPDATA"), path().join({home, "AppData", "Roaming"}));
    return environment;
  }
  pathEntries << QStringLiteral("/usr/bin") << QStringLiteral("/bin");
  // The child gets these two variables and nothing inherited. For Dart in /opt/sdk/bin, PATH is
  // /opt/sdk/bin:/usr/bin:/bin.
  return Environment{{QStringLiteral("PATH"), pathEntries.join(QLatin1Char(':'))}, {QStringLiteral("HOME"), home}};
}

// Lists the copies in the order they are tried: the `dart install` folder, the pub cache, then
// PATH. A copy reached by two ways is kept once, at its first place.
QCoro::Task<QStringList> ToolProbe::_brevixPaths() {
  const QString name = host().installedExecutableName();
  auto pubCache = env(QStringLiteral("PUB_CACHE"));
  // An empty PUB_CACHE is treated as unset; joining onto it would give a path that no longer names
  // a cache folder.
  if (!pubCache || pubCache->isEmpty())
    pubCache = _paths.defaultPubCache();
  const std::optional<QString> onPath = co_await _which(QStringLiteral("brevix"));
  const std::vector<std::optional<QString>> places{path().join({_paths.dartInstallBinDir(), name}),
                                                   path().join({*pubCache, QStringLiteral("bin"), name}), onPath};
  QStringList copies;
  for (const auto &place : places)
    if (place && !copies.contains(*place) && _system->isFile(*place))
      copies << *place;
  co_return copies;
}

// Runs each copy, since its version is known only from its output. A copy that prints nothing
// becomes an unusable candidate, while no copies at all leave the list empty, which brevixAction
// turns into an install.
QCoro::Task<ToolStatus> ToolProbe::_probeBrevix(ToolSpec spec, std::optional<QString> dartExecutable, bool deep) {
  const Environment environment = _brevixEnvironment(dartExecutable);
  const QStringList arguments{QStringLiteral("--version")};
  const QStringList copies = co_await _brevixPaths();
  std::vector<ToolCandidate> candidates;
  for (const QString &copy : copies) {
    const QString output = co_await _runForOutput(copy, arguments, environment);
    const auto version = versionInText(output);
    const ToolVerdict verdict = versionVerdict(version, spec);
    // The record is asked about the executable itself here, whereas Flutter and Git are looked up
    // by their install folder.
    ToolCandidate candidate = bareCandidate(ToolId::brevixCli, _sourceFor(ToolId::brevixCli, copy), verdict.fitness);
    // Two levels up from the file: /home/me/.pub-cache/bin/brevix gives /home/me/.pub-cache.
    candidate.installDir = path().dirname(path().dirname(copy));
    candidate.executable = copy;
    candidate.version = version;
    candidate.reason = verdict.reason;
    candidates.push_back(std::move(candidate));
    if (verdict.fitness == ToolFitness::satisfied && !deep)
      break;
  }
  const ToolAction action = brevixAction(candidates);
  co_return ToolStatus{std::move(spec), std::move(candidates), action};
}

QCoro::Task<ToolStatus> ToolProbe::_probeGit(ToolSpec spec) {
  const std::optional<QString> onPath = co_await _which(QStringLiteral("git"));
  // PATH is not enough on its own: a running process does not see changes an installer makes to
  // the user's PATH, so the usual Git for Windows folders and the recorded one are tried as well.
  std::vector<std::optional<QString>> places{onPath};
  const QStringList gitExe{QStringLiteral("Git"), QStringLiteral("cmd"), QStringLiteral("git.exe")};
  if (const auto programFiles = env(QStringLiteral("ProgramFiles")))
    places.push_back(path().join(QStringList{*programFiles} + gitExe));
  if (const auto localAppData = env(QStringLiteral("LOCALAPPDATA")))
    places.push_back(path().join(QStringList{*localAppData, QStringLiteral("Programs")} + gitExe));
  if (const auto recorded = _record[ToolId::git]; recorded && recorded->path)
    places.push_back(path().join({*recorded->path, "cmd", "git.exe"}));

  QStringList found;
  for (const auto &place : places) {
    if (!place || !_system->isFile(*place))
      continue;
    // The copy on PATH is often the one in an install folder too. Comparing as the host does keeps
    // the first spelling, so the same file is not run twice.
    if (std::none_of(found.begin(), found.end(), [&](const QString &f) { return host().pathEquals(f, *place); }))
      found << *place;
  }
  std::vector<ToolCandidate> candidates;
  const Environment environment = host().essentialEnvironment(_system->environment());
  const QStringList arguments{QStringLiteral("--version")};
  for (const QString &file : found) {
    const QString output = co_await _runForOutput(file, arguments, environment);
    const auto version = versionInText(output);
    const ToolVerdict verdict = versionVerdict(version, spec);
    const QString installDir = path().dirname(path().dirname(file));
    ToolCandidate candidate = bareCandidate(ToolId::git, _sourceFor(ToolId::git, installDir), verdict.fitness);
    candidate.installDir = installDir;
    candidate.executable = file;
    candidate.version = version;
    candidate.reason = verdict.reason;
    candidates.push_back(std::move(candidate));
    // Stops at the first copy that fits even in a deep inventory, as this probe is not told which
    // kind it serves.
    if (verdict.fitness == ToolFitness::satisfied)
      break;
  }
  // Not found is reserved for no file at all; a Git that exists but gives no version is already
  // listed as unusable.
  if (found.isEmpty())
    candidates.push_back(bareCandidate(ToolId::git, ToolSource::host, ToolFitness::notFound));
  const ToolAction action = anySatisfied(candidates) ? ToolAction::none : ToolAction::install;
  co_return ToolStatus{std::move(spec), std::move(candidates), action};
}

// Awaits nothing, but being a coroutine lets it stand in the same task list as the other probes,
// where an exception is collected with theirs.
QCoro::Task<ToolStatus> ToolProbe::_probeDeveloperMode(ToolSpec spec) {
  WindowsSystem &windows = _system->windows();
  const bool enabled = developerModeEnabled(windows);
  ToolCandidate candidate = bareCandidate(ToolId::developerMode, _sourceFor(ToolId::developerMode, std::nullopt),
                                          enabled ? ToolFitness::satisfied : ToolFitness::notFound);
  // A policy lock shows only in the reason; the fitness and the action are the same as when the
  // switch is simply off.
  if (!enabled && developerModeLockedByPolicy(windows))
    candidate.reason = QStringLiteral("turned off by your organization's policy");
  co_return ToolStatus{std::move(spec), {std::move(candidate)}, enabled ? ToolAction::none : ToolAction::install};
}

QCoro::Task<std::optional<QString>> ToolProbe::_developerDir() {
  const QStringList arguments{QStringLiteral("-p")};
  const ProbeCommandResult result = co_await _run(QStringLiteral("/usr/bin/xcode-select"), arguments, Environment());
  const QString folder = result.standardOutput.trimmed();
  // xcode-select can still name a folder that has since been deleted, so its answer counts only
  // when the folder exists. A failed run has no output and ends here too.
  if (result.exitCode != 0 || folder.isEmpty() || !_system->isDirectory(folder))
    co_return std::nullopt;
  co_return folder;
}

QCoro::Task<ToolStatus> ToolProbe::_probeCommandLineTools(ToolSpec spec) {
  const auto folder = co_await _developerDir();
  if (!folder)
    co_return ToolStatus{std::move(spec),
                         {bareCandidate(ToolId::commandLineTools, ToolSource::host, ToolFitness::notFound)},
                         ToolAction::install};
  // git is looked for as a file inside the developer folder and not run through /usr/bin/git, a
  // stub that opens the macOS install dialog when the tools are missing.
  const QString git = path().join({*folder, "usr", "bin", "git"});
  const bool hasGit = _system->isFile(git);
  ToolCandidate candidate = bareCandidate(ToolId::commandLineTools, _sourceFor(ToolId::commandLineTools, std::nullopt),
                                          hasGit ? ToolFitness::satisfied : ToolFitness::incomplete);
  candidate.installDir = *folder;
  if (hasGit)
    candidate.executable = git;
  else
    candidate.reason = QStringLiteral("git is missing from ") + *folder;
  co_return ToolStatus{std::move(spec), {std::move(candidate)}, hasGit ? ToolAction::none : ToolAction::install};
}

// Checks for commands rather than packages, so it does not matter how they were installed. The
// action for a gap is manual: the user gets a reason and, where one is known, a command to run.
QCoro::Task<ToolStatus> ToolProbe::_probeSystemPackages(ToolSpec spec) {
  QStringList missing;
  for (const char *name : {"git", "curl", "unzip", "xz"}) {
    const QString command = QString::fromLatin1(name);
    if (!co_await _which(command))
      missing << command;
  }
  if (missing.isEmpty())
    co_return ToolStatus{
        std::move(spec), {bareCandidate(ToolId::systemPackages, ToolSource::host, ToolFitness::satisfied)}, ToolAction::none};
  const auto osRelease = _system->readText(_system->osReleasePath());
  const auto manager = osRelease ? packageManagerFor(*osRelease) : std::nullopt;
  ToolCandidate candidate = bareCandidate(ToolId::systemPackages, ToolSource::host, ToolFitness::incomplete);
  candidate.reason = QStringLiteral("missing ") + missing.join(QStringLiteral(", "));
  // The details use spaces where the reason uses commas: without curl and xz the reason is
  // "missing curl, xz" and this detail is "curl xz".
  candidate.details.put(QStringLiteral("missing"), missing.join(QLatin1Char(' ')));
  candidate.details.put(QStringLiteral("packages"), linuxPackageNames(missing, manager).join(QLatin1Char(' ')));
  // Set only when there is a command for this system, so a reader of the details has to allow for
  // its absence.
  if (const auto installCommand = linuxInstallCommand(missing, manager))
    candidate.details.put(QStringLiteral("installCommand"), *installCommand);
  co_return ToolStatus{std::move(spec), {std::move(candidate)}, ToolAction::manual};
}

bool ToolProbe::_legacyInstallFound() const {
  const QStringList folders = _paths.legacyPaths();
  if (std::any_of(folders.begin(), folders.end(), [&](const QString &f) { return _system->isDirectory(f); }))
    return true;
  // Takes an optional carriage return with the line break, so the marker also matches in a file
  // with Windows line ends.
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
  for (const QString &file : _paths.legacyShellFiles()) {
    const auto text = _system->readText(file);
    // The marker must be a whole line; the same words inside a longer or indented line do not
    // count.
    if (text && text->split(lineBreak).contains(QStringLiteral("# >>> Tarnwick >>>")))
      return true;
  }
  return false;
}

QCoro::Task<ToolchainInventory> ToolProbe::inventory(bool deep) {
  const auto flutterSpec = _manifest[ToolId::flutter];
  const auto brevixSpec = _manifest[ToolId::brevixCli];
  // These two are required, as the steps below build on both; a tool absent from the manifest
  // among the others is just not probed and gets no status.
  if (!flutterSpec || !brevixSpec)
    throw AppException(QStringLiteral("The toolchain manifest lacks Flutter or Brevix."));

  ToolchainInventory inventory;
  const std::optional<ToolCandidate> onPath = co_await _flutterOnPath(*flutterSpec);
  const ToolStatus flutterStatus = _probeFlutter(*flutterSpec, deep, onPath);
  inventory.statuses.put(ToolId::flutter, flutterStatus);
  const auto resolvedFlutter = flutterStatus.resolved();
  // None when no Flutter was resolved or its Dart SDK is missing; Brevix is then run with the
  // system folders alone on its PATH.
  const auto dart = resolvedFlutter ? resolvedFlutter->detail(QStringLiteral("dartExecutable")) : std::nullopt;

  // Side by side; every one is awaited before a failure is passed on.
  std::vector<std::pair<ToolId, QCoro::Task<ToolStatus>>> running;
  if (const auto spec = _manifest[ToolId::commandLineTools])
    running.emplace_back(ToolId::commandLineTools, _probeCommandLineTools(*spec));
  if (const auto spec = _manifest[ToolId::developerMode])
    running.emplace_back(ToolId::developerMode, _probeDeveloperMode(*spec));
  if (const auto spec = _manifest[ToolId::git])
    running.emplace_back(ToolId::git, _probeGit(*spec));
  if (const auto spec = _manifest[ToolId::systemPackages])
    running.emplace_back(ToolId::systemPackages, _probeSystemPackages(*spec));
  running.emplace_back(ToolId::brevixCli, _probeBrevix(*brevixSpec, dart, deep));
  std::exception_ptr failure;
  for (auto &[id, task] : running) {
    try {
      ToolStatus status = co_await std::move(task);
      inventory.statuses.put(id, std::move(status));
    } catch (...) {
      // The first failure in list order is the one passed on, whichever happened first. The
      // statuses already gathered are lost with it, since no partial inventory is returned.
      if (!failure)
        failure = std::current_exception();
    }
  }
  if (failure)
    std::rethrow_exception(failure);

  inventory.legacyInstallFound = _legacyInstallFound();
  // The host is checked first, so the setting is read only on Windows and the flag stays false
  // elsewhere.
  inventory.longPathsOff = host().isWindows() && !longPathsEnabled(_system->windows());
  inventory.flutterWrappers = co_await _flutterWrappers();
  // Says only that PATH led to an SDK, not that the SDK fits; its fitness is in the Flutter
  // status.
  inventory.flutterOnPath = onPath.has_value();
  co_return inventory;
}

// ---------------------------------------------------------------------------

QCoro::Task<Toolchain> Toolchain::resolve(ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep,
                                          std::shared_ptr<ProbeSystem> system) {
  // Copied out before paths is moved into the probe on the next line, as the result needs the host
  // too.
  const HostPlatform host = paths.host();
  // Without a system the probe makes one over the real machine. It lives in this coroutine's
  // frame, so it is still there while the inventory is awaited.
  ToolProbe probe(std::move(manifest), std::move(paths), std::move(record), std::move(system));
  ToolchainInventory inventory = co_await probe.inventory(deep);
  co_return Toolchain(std::move(inventory), host);
}

} // namespace tarnwick
