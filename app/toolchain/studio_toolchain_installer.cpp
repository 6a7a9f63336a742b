/*
 * Installs, updates and removes the tools of a Flutter setup: the Flutter SDK, the Brevix CLI, Git
 * for Windows, Developer Mode and Apple's command line tools. File, process, registry and clock
 * work goes mostly through `_system`, downloads through `_downloads`, and folder rules come from
 * `_paths`. An install reports its phase, does the work, checks the outcome and returns a
 * `RecordedInstall`. Uninstalling starts from that record, which is checked against the studio's
 * own locations before anything it names is deleted. PATH changes are handed back as
 * `RecordedPathLine`, so that removal can undo exactly what was added.
 */
#include "app/toolchain/studio_toolchain_installer.h"

#include "app/toolchain/logging_p.h"
#include "app/platform/http_client.h"
#include "app/toolchain/tool_probe.h"

#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tarnwick {

using namespace std::chrono_literals;

namespace {

// Starts with a colon because `childEnvironment` glues it straight onto a folder: "/x/flutter/bin"
// becomes "/x/flutter/bin:/usr/bin:/bin:/usr/sbin:/sbin".
const QString kSystemPath = QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin");
// Carries its root in the text because it is passed to reg.exe as an argument. `kGitKey` has none,
// since the registry reader takes the root separately.
const QString kUnlockKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock");
const QString kDevValue = QStringLiteral("AllowDevelopmentWithoutDevLicense");
const QString kGitKey = QStringLiteral("Software\\GitForWindows");
const QString kCommandLineTools = QStringLiteral("/Library/Developer/CommandLineTools");
// Begins with a space because it is appended to a complete sentence in `enableDeveloperMode`.
const QString kSelfInstall = QStringLiteral(" Turn it on yourself in Settings \u2192 System \u2192 For developers, then choose Try again.");
constexpr auto kLoginShellLimit = 5s;
// Counted from the moment Git's uninstaller returns, not from its start.
constexpr auto kGitRemovalLimit = 180s;
// How long Apple's installer may be out of sight, once it has been seen, before the install counts
// as given up.
constexpr auto kAppleGoneLimit = 15s;
constexpr auto kGarbageAge = std::chrono::hours(24 * 7);

QString versionText(const ToolVersion &version) { return version.toString(); }

} // namespace

// Delegates with default options, so the profile is resolved from the environment and the default
// poll interval applies.
StudioToolchainInstaller::StudioToolchainInstaller(ToolchainPaths paths, std::shared_ptr<Downloads> downloads,
                                                   std::shared_ptr<InstallerSystem> system)
    : StudioToolchainInstaller(std::move(paths), std::move(downloads), std::move(system), Options()) {}

// The initializers of `_profile` read the members `_paths` and `_system`, because the parameters
// have been moved from by then. Members are initialized in the order the class declares them, so
// both must stay declared before `_profile`. The profile is settled once here; a later change of
// SHELL does not move it for this object.
StudioToolchainInstaller::StudioToolchainInstaller(ToolchainPaths paths, std::shared_ptr<Downloads> downloads,
                                                   std::shared_ptr<InstallerSystem> system, Options options)
    : _paths(std::move(paths)), _downloads(std::move(downloads)), _system(std::move(system)),
      _profile(options.profile ? *options.profile
                               : ShellProfile::resolve(_paths.home(), _paths.host(), _system->environment())),
      _pollInterval(options.pollInterval) {}

// Wires up the real machine: the system object and the HTTP client are built for the host named by
// `paths`, and the installer shares ownership of what it gets.
std::unique_ptr<ToolchainInstaller> StudioToolchainInstaller::create(const ToolchainPaths &paths,
                                                                    Downloads::Options downloadOptions) {
  auto system = std::make_shared<MachineInstallerSystem>(paths.host());
  std::shared_ptr<HttpClient> client = studioHttpClient(paths.host());
  auto downloads = std::make_shared<Downloads>(std::move(client), paths, std::move(downloadOptions));
  return std::make_unique<StudioToolchainInstaller>(paths, std::move(downloads), std::move(system));
}

// Each call of the factory builds a new installer with its own system and downloads objects;
// nothing is shared between two of them.
ToolchainInstallerFactory defaultToolchainInstallerFactory() {
  return [](const ToolchainPaths &paths) { return StudioToolchainInstaller::create(paths); };
}

// A null token means the operation cannot be cancelled. This is a checkpoint between steps: it
// does not interrupt a step that is already running, so long operations call it again after each
// await that matters.
void StudioToolchainInstaller::throwIfCancelled(const CancelTokenPtr &token) {
  if (token && token->cancelled())
    throw InstallCancelled();
}

// Builds the first progress value of an operation and reports it at once. Callers that go on to
// report bytes or further phases keep the returned value and update it; the others ignore it. An
// empty `report` is allowed.
ToolProgress StudioToolchainInstaller::begin(const ToolProgressReport &report, ToolId id, ToolPhase phase,
                                             std::int64_t totalBytes) const {
  ToolProgress progress;
  progress.id = id;
  progress.phase = phase;
  progress.totalBytes = totalBytes;
  progress.phaseStartedAt = _system->now();
  if (report)
    report(progress);
  return progress;
}

// Updates the caller's `progress` in place and hands over a fresh start time for the new phase,
// which the byte updates in `fetchVerified` do not.
void StudioToolchainInstaller::reportPhase(const ToolProgressReport &report, ToolProgress &progress,
                                           ToolPhase phase) const {
  progress = progress.copyWith(phase, std::nullopt, std::nullopt, _system->now());
  if (report)
    report(progress);
}

// The gate in front of every use of a recorded path that runs or deletes something. The record may
// name any folder, so a path outside the studio's own locations throws instead of being returned.
// A record without a path is tested as an empty string; callers for which that is a normal case
// check `recorded.path` first.
QString StudioToolchainInstaller::ownPath(const RecordedInstall &recorded) const {
  const QString path = recorded.path.value_or(QString());
  if (!_paths.isOwnInstallLocation(recorded.id, path))
    throw ToolInstallException(QStringLiteral("Tarnwick did not install ") + displayName(recorded.id) +
                               QStringLiteral(" at ") + path + QStringLiteral(". Remove it yourself."));
  return path;
}

// ---------------------------------------------------------------------------
// Flutter

QCoro::Task<RecordedInstall> StudioToolchainInstaller::installFlutter(FlutterRelease release, CancelTokenPtr token,
                                                                      ToolProgressReport report,
                                                                      std::optional<RecordedInstall> recorded) {
  // A release without a size counts as 0, which is also the total shown until the server names
  // one.
  const std::int64_t size = release.size.value_or(0);
  ToolProgress progress = begin(report, ToolId::flutter, ToolPhase::downloading, size);

  const QString folder = _paths.flutterInstallDir();
  // Only the studio's own folder may be replaced, whatever the record says.
  if (recorded && !(recorded->path && _paths.isOwnInstallLocation(ToolId::flutter, *recorded->path)))
    recorded.reset();
  // Checked before any folder is made or any byte fetched, so a target that may not be replaced is
  // refused without a long download. The record has been dropped above if it names a place that is
  // not the studio's own.
  _downloads->checkTarget(folder, recorded);
  const QString parent = host().path().dirname(folder);
  _system->makeFolders(_paths.downloadsDir());
  _system->makeFolders(parent);
  // Asked for the folder that will hold the SDK, which the line above has just created.
  _downloads->checkDiskSpace(parent, size);
  throwIfCancelled(token);

  // Looks at the path part of the URL only, so a query string after the file name does not hide
  // the ending. Anything but ".tar.xz" is treated as a zip.
  const QString extension =
      QUrl(release.url).path().endsWith(QStringLiteral(".tar.xz")) ? QStringLiteral(".tar.xz") : QStringLiteral(".zip");
  const QString archive =
      join({_paths.downloadsDir(), QStringLiteral("flutter_") + versionText(release.version) + extension});
  // `progress` is passed by reference into the coroutine and lives in this frame, so the task must
  // be awaited here before the frame ends.
  QCoro::Task<void> fetching = fetchVerified(token, report, progress, archive, release.url, release.sha256);
  co_await std::move(fetching);

  throwIfCancelled(token);
  reportPhase(report, progress, ToolPhase::extracting);
  // Unpacks next to the final folder rather than in the downloads folder, so that the later step
  // is a rename within one parent folder and not a copy across drives. The ".flutter-install-"
  // prefix is what `collectGarbage` looks for when a run dies before its own clean-up.
  const QString staging = join({parent, QStringLiteral(".flutter-install-") + _downloads->stamp()});
  std::exception_ptr failure;
  // An archive that does not unpack to an SDK would fail the same way on
  // every try: it goes, and the next try downloads it afresh.
  bool archiveFailed = true;
  // The failure is stored and rethrown further down so that the clean-up runs on both ways out,
  // success and error.
  try {
    QCoro::Task<void> unpacking = _downloads->unzip(archive, staging);
    co_await std::move(unpacking);
    // The archive holds one top folder named "flutter"; that inner folder is what gets moved, and
    // the staging folder around it is thrown away.
    const QString sdk = join({staging, QStringLiteral("flutter")});
    // The launcher serves as the proof of a complete SDK. It must be tested before `swapIn`,
    // because after that the previous SDK is gone.
    if (!_system->isFile(join({sdk, QStringLiteral("bin"), host().flutterLauncherName()})))
      throw ToolInstallException(QStringLiteral("The Flutter download is incomplete. Try again."));
    // From here on the archive has proved good. A cancel or a failed swap below therefore keeps it
    // on disk, while a failure above deletes it.
    archiveFailed = false;
    throwIfCancelled(token);
    // The last cancel check is just before this: once the swap begins it runs to its end, so a
    // cancel cannot stop between the two renames.
    QCoro::Task<void> swapping = swapIn(sdk, folder);
    co_await std::move(swapping);
  } catch (...) {
    failure = std::current_exception();
  }
  // On success the SDK has already been moved out, so only the empty shell of the staging folder
  // goes; on failure whatever was unpacked goes with it.
  _system->removeQuietly(staging);
  if (failure) {
    if (archiveFailed)
      _system->removeQuietly(archive);
    std::rethrow_exception(failure);
  }
  _system->removeQuietly(archive);
  // `pathLines` is empty because PATH is not touched here. `configureFlutter` does that and
  // returns the line, which has to be added to the record.
  co_return RecordedInstall{.id = ToolId::flutter, .path = folder, .version = versionText(release.version),
                            .installedAt = _system->now(), .pathLines = {}};
}

// Downloads `url` to `target` and checks its digest, reporting the bytes as
// they arrive (against the planned size when the server names none).
QCoro::Task<void> StudioToolchainInstaller::fetchVerified(CancelTokenPtr token, ToolProgressReport report,
                                                          ToolProgress &progress, QString target, QString url,
                                                          QString sha256) {
  // Taken before the first update, because the callback overwrites `progress.totalBytes` with each
  // report.
  const std::int64_t planned = progress.totalBytes;
  // Holds `progress` by reference, so it must not be called after the caller's value is gone. A
  // server total below 1 means unknown: with 900 planned, a total of 0 or -1 is shown as 900,
  // while a total of 950 replaces it.
  const DownloadProgress onBytes = [&progress, report, planned](std::int64_t received, std::int64_t total) {
    progress = progress.copyWith(std::nullopt, received, total < 1 ? planned : total);
    if (report)
      report(progress);
  };
  QCoro::Task<void> downloading = _downloads->download(token, planned, onBytes, target, QUrl(url), sha256);
  co_await std::move(downloading);
  // Placed before the digest check so that a cancel during the download does not first read
  // through the whole file.
  throwIfCancelled(token);
  reportPhase(report, progress, ToolPhase::verifying);
  QCoro::Task<void> verifying = _downloads->verify(target, sha256);
  co_await std::move(verifying);
}

// The old SDK is moved aside first, so a delete that stops half-way (a
// locked file) never leaves a broken SDK behind; it comes back when the new
// one cannot be moved in.
QCoro::Task<void> StudioToolchainInstaller::swapIn(QString sdk, QString folder) {
  // With nothing to replace, one move is enough and there is nothing to bring back if it fails.
  if (!_system->exists(folder)) {
    QCoro::Task<void> moving = renameWithRetry(sdk, folder);
    co_await std::move(moving);
    co_return;
  }
  // Sits beside the target so that moving it is a plain rename. Its name shares the staging
  // prefix, so a copy that cannot be deleted at the end is picked up by `collectGarbage`.
  const QString old = join({host().path().dirname(folder),
                            QStringLiteral(".flutter-install-") + _downloads->stamp() + QStringLiteral("-old")});
  // Outside the try on purpose: if the old SDK cannot be moved aside, nothing has changed yet and
  // the error can leave directly.
  QCoro::Task<void> aside = renameWithRetry(folder, old);
  co_await std::move(aside);
  std::exception_ptr failure;
  // C++ does not allow `co_await` inside a catch handler, so the error is kept and the way back is
  // taken after the block.
  try {
    QCoro::Task<void> moving = renameWithRetry(sdk, folder);
    co_await std::move(moving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Whether or not the old SDK makes it back, the swap's error is the one
    // the user sees.
    try {
      QCoro::Task<void> back = renameWithRetry(old, folder);
      co_await std::move(back);
    } catch (const std::exception &) {
    }
    std::rethrow_exception(failure);
  }
  // Comes last, when the new SDK is in place; a failure to delete here does not fail the install.
  _system->removeQuietly(old);
}

// On Windows a program holding a file open can make a rename fail for a moment, so it is tried
// five times with pauses of 1, 2, 3 and 4 seconds, about ten seconds in all. On other hosts the
// first failure is final. Only `FileSystemException` is retried; other exceptions pass straight
// through.
QCoro::Task<void> StudioToolchainInstaller::renameWithRetry(QString from, QString to) {
  for (int failures = 0;;) {
    std::exception_ptr failure;
    try {
      _system->rename(from, to);
      co_return;
    } catch (const FileSystemException &) {
      failure = std::current_exception();
    }
    // Counted before the test, so the fifth failure is thrown without a further pause. The pause
    // sits outside the handler because a handler cannot await.
    ++failures;
    if (!host().isWindows() || failures == 5)
      std::rethrow_exception(failure);
    QCoro::Task<void> pause = _system->wait(std::chrono::seconds(failures));
    co_await std::move(pause);
  }
}

// Builds the environment for a tool whose folder must be found first. Outside Windows, PATH is
// replaced by that folder and the system folders, so the user's own entries do not reach the
// child. On Windows the user's entries are kept behind the folder.
Environment StudioToolchainInstaller::childEnvironment(const QString &firstFolder) const {
  Environment environment = host().copyEnvironment(_system->environment());
  if (!host().isWindows()) {
    environment.set(QStringLiteral("PATH"), firstFolder + kSystemPath);
    return environment;
  }
  // The order decides which program wins: the tool's folder, then the registry's Path, then the
  // PATH this process started with. The registry comes in because it can hold entries added after
  // the studio started. Empty entries are dropped, duplicates stay, since the first match counts
  // anyway.
  QStringList entries{firstFolder};
  const std::optional<QString> registry = registryPath(_system->windows());
  for (const QString &text : {registry.value_or(QString()), environment.value(QStringLiteral("PATH"))})
    for (const QString &entry : text.split(QLatin1Char(';')))
      if (!entry.isEmpty())
        entries << entry;
  environment.set(QStringLiteral("PATH"), entries.join(QLatin1Char(';')));
  return environment;
}

// Runs the launcher of the SDK at `root` and hands back the result whatever the exit code; judging
// it is left to the caller.
QCoro::Task<InstallerCommandResult> StudioToolchainInstaller::runFlutter(QString root, QStringList arguments) {
  const QString bin = join({root, QStringLiteral("bin")});
  Environment environment = childEnvironment(bin);
  // An inherited FLUTTER_ROOT could name another SDK than the one whose launcher is run here.
  environment.remove(QStringLiteral("FLUTTER_ROOT"));
  const ToolCommand command = resolveToolCommand(join({bin, host().flutterLauncherName()}), arguments, host());
  co_return co_await _system->run(command, environment);
}

// Puts the SDK's bin folder on PATH, then fetches the web artifacts. The returned line is empty
// when nothing was added, for instance because PATH held the folder already.
QCoro::Task<std::optional<RecordedPathLine>> StudioToolchainInstaller::configureFlutter(QString root,
                                                                                        ToolProgressReport report) {
  begin(report, ToolId::flutter, ToolPhase::configuring);
  const QString bin = join({root, QStringLiteral("bin")});
  QCoro::Task<std::optional<RecordedPathLine>> adding =
      addToShellPath(bin, flutterPathLine(bin, _paths.home(), host()));
  const std::optional<RecordedPathLine> line = co_await std::move(adding);
  // Neither a failed nor an unstartable precache fails the step: the PATH
  // line is in the profile by now and must reach the record.
  QString failed;
  // A bad exit code and an exception both end up as text in `failed`, which is printed to stderr
  // and goes no further.
  try {
    const QStringList arguments{QStringLiteral("precache"), QStringLiteral("--web")};
    QCoro::Task<InstallerCommandResult> precaching = runFlutter(root, arguments);
    const InstallerCommandResult result = co_await std::move(precaching);
    if (result.exitCode != 0)
      failed = result.standardError;
  } catch (const std::exception &error) {
    failed = errorText(error);
  }
  if (!failed.isNull())
    std::fputs((QStringLiteral("flutter precache --web failed: ") + failed + QStringLiteral("\n")).toLocal8Bit().constData(),
               stderr);
  co_return line;
}

// Lets the SDK upgrade itself, then reads the new version from the file it leaves in its cache.
// The record is a copy, so the caller's own stays as it was when this throws.
QCoro::Task<RecordedInstall> StudioToolchainInstaller::upgradeFlutter(RecordedInstall recorded,
                                                                      ToolProgressReport report) {
  if (!recorded.path)
    throw ToolInstallException(QStringLiteral("There is no Flutter to update."));
  // Must come before the run: it keeps the upgrade from being started in an SDK the studio did not
  // install.
  const QString root = ownPath(recorded);
  begin(report, ToolId::flutter, ToolPhase::upgrading);
  const QStringList arguments{QStringLiteral("upgrade")};
  QCoro::Task<InstallerCommandResult> upgrading = runFlutter(root, arguments);
  const InstallerCommandResult result = co_await std::move(upgrading);
  if (result.exitCode != 0)
    throw ToolInstallException::fromOutput(QStringLiteral("Flutter could not be updated."), result.output());
  const QString file = join({root, QStringLiteral("bin"), QStringLiteral("cache"), QStringLiteral("flutter.version.json")});
  const std::optional<QByteArray> text = _system->readFile(file);
  if (!text)
    throw FileSystemException(QStringLiteral("Could not read %1").arg(file), file);
  // If the file can be read but names no framework version, the record keeps its previous version.
  // A file that cannot be read is an error, thrown above.
  const std::optional<FlutterInfo> info = FlutterInfo::parse(QString::fromUtf8(*text));
  if (info && info->frameworkVersion)
    recorded.version = versionText(*info->frameworkVersion);
  co_return recorded;
}

// Removes the folder first and the PATH lines second. If the folder resists, this throws with the
// lines still in place, so a later try can do both. A record without a path has only its lines
// removed.
QCoro::Task<> StudioToolchainInstaller::uninstallFlutter(RecordedInstall recorded) {
  if (recorded.path) {
    const QString root = ownPath(recorded);
    _system->removeQuietly(root);
    // The quiet removal reports no failure, so looking for the folder again is how one is noticed.
    if (_system->exists(root))
      throw ToolInstallException(QStringLiteral("Flutter could not be removed from ") + _downloads->pretty(root) +
                                 QStringLiteral(". Close the programs using it and try again."));
  }
  QCoro::Task<> removing = removeShellLines(recorded.pathLines);
  co_await std::move(removing);
}

// ---------------------------------------------------------------------------
// The framework CLI

QCoro::Task<RecordedInstall> StudioToolchainInstaller::installBrevix(ToolVersion version, QString dart,
                                                                     ToolProgressReport report) {
  // There is no cancel token here: once the Dart command has started it is awaited to its end.
  begin(report, ToolId::brevixCli, ToolPhase::installing);
  // Puts the folder of the given `dart` first on PATH, so that a child looking for Dart finds the
  // same one.
  Environment environment = childEnvironment(host().path().dirname(dart));
  if (host().isWindows()) {
    const Environment &own = _system->environment();
    // Tries PUB_CACHE, then LOCALAPPDATA, then USERPROFILE, so the child gets an explicit cache
    // folder even if the user set none.
    QString cache = own.value(QStringLiteral("PUB_CACHE"));
    if (cache.isEmpty())
      cache = own.contains(QStringLiteral("LOCALAPPDATA"))
                  ? own.value(QStringLiteral("LOCALAPPDATA")) + QStringLiteral("\\Pub\\Cache")
                  : own.value(QStringLiteral("USERPROFILE")) + QStringLiteral("\\AppData\\Local\\Pub\\Cache");
    environment.set(QStringLiteral("PUB_CACHE"), cache.toLower());
  }
  const QString bin = _paths.dartInstallBinDir();
  const QString launcher = join({bin, host().installedExecutableName()});
  // Read before the command runs, because a failed install can leave the old launcher deleted. On
  // other hosts nothing is kept.
  const std::optional<Launcher> kept = host().isWindows() ? readLauncher(launcher) : std::nullopt;
  const QStringList arguments{QStringLiteral("install"), QStringLiteral("brevix_cli@") + versionText(version)};
  const ToolCommand command = resolveToolCommand(dart, arguments, host());
  QCoro::Task<InstallerCommandResult> installing = _system->run(command, environment);
  const InstallerCommandResult result = co_await std::move(installing);
  if (result.exitCode != 0) {
    const QString output = result.output();
    // Done before the throw below, so that a failed update leaves the previous command usable
    // where that is possible. The result is ignored, as the install error is what the user needs
    // to see.
    if (kept)
      restoreLauncher(*kept);
    // Recognizes the locked-file case by a phrase in the command's own output. If that wording
    // changes, the general message is shown instead.
    const QString message =
        host().isWindows() && output.contains(QStringLiteral("might be in use"))
            ? QStringLiteral("Brevix could not be updated while the installed version is running. Close other Brevix "
                             "servers and the AI agents using Brevix, or restart the computer, then try again.")
            : QStringLiteral("Brevix could not be installed.");
    throw ToolInstallException::fromOutput(message, output);
  }
  // Reached only after a successful install, so a failed one leaves PATH alone.
  QCoro::Task<std::optional<RecordedPathLine>> adding =
      addToShellPath(bin, dartInstallPathLine(bin, _paths.home(), host()));
  const std::optional<RecordedPathLine> line = co_await std::move(adding);
  RecordedInstall installed{.id = ToolId::brevixCli, .path = launcher, .version = versionText(version),
                            .installedAt = _system->now(), .pathLines = {}};
  // A line is recorded only when this run added it; an entry that was there before is not the
  // studio's to remove later.
  if (line)
    installed.pathLines.push_back(*line);
  co_return installed;
}

// Keeps the launcher's bytes in memory. A file whose target `dartInstallLauncherTarget` cannot
// tell is not worth keeping, because `restoreLauncher` would reject it by the same test.
std::optional<StudioToolchainInstaller::Launcher> StudioToolchainInstaller::readLauncher(const QString &path) const {
  if (!dartInstallLauncherTarget(path))
    return std::nullopt;
  const std::optional<QByteArray> bytes = _system->readFile(path);
  if (!bytes)
    return std::nullopt;
  return Launcher{path, *bytes};
}

bool StudioToolchainInstaller::restoreLauncher(const Launcher &copy) {
  // A launcher that still exists is left alone, whether the old one or one the failed install
  // wrote; only a missing file is put back.
  if (_system->exists(copy.path) || !_system->writeFile(copy.path, copy.bytes))
    return false;
  // Tests the restored file after writing. If it leads to no target, it is removed again rather
  // than left as a command that cannot start.
  if (dartInstallLauncherTarget(copy.path))
    return true;
  _system->removeQuietly(copy.path);
  return false;
}

// With a Dart at hand, the package is uninstalled by Dart's own command and a bad exit code
// throws. Without one, only the recorded launcher file is deleted.
QCoro::Task<> StudioToolchainInstaller::uninstallBrevix(RecordedInstall recorded, std::optional<QString> dart) {
  if (dart) {
    const QStringList arguments{QStringLiteral("uninstall"), QStringLiteral("brevix_cli")};
    const ToolCommand command = resolveToolCommand(*dart, arguments, host());
    QCoro::Task<InstallerCommandResult> removing = _system->run(command, std::nullopt);
    const InstallerCommandResult result = co_await std::move(removing);
    if (result.exitCode != 0)
      throw ToolInstallException::fromOutput(QStringLiteral("Brevix could not be uninstalled."), result.output());
  } else if (recorded.path) {
    // The record names the launcher file; a folder there is someone else's.
    const QString launcher = ownPath(recorded);
    if (_system->exists(launcher) && !_system->removeFile(launcher))
      qCWarning(toolchainLog, "Left %s in place: it is not a launcher file that can be removed",
                qUtf8Printable(launcher));
  }
  // Looked at after the removal, so an entry for Brevix itself no longer counts. If its launcher
  // could not be deleted, the folder is not empty and the PATH lines stay too.
  const QString bin = _paths.dartInstallBinDir();
  // Other commands installed there still need the folder on PATH.
  if (_system->isDirectory(bin) && !_system->entries(bin).isEmpty())
    co_return;
  QCoro::Task<> unlisting = removeShellLines(recorded.pathLines);
  co_await std::move(unlisting);
}

// ---------------------------------------------------------------------------
// Git for Windows

QCoro::Task<RecordedInstall> StudioToolchainInstaller::installGit(GitRelease release, CancelTokenPtr token,
                                                                  ToolProgressReport report) {
  const std::int64_t size = release.size.value_or(0);
  // Kept for `fetchVerified`, which updates it through a reference while the bytes arrive.
  ToolProgress progress = begin(report, ToolId::git, ToolPhase::downloading, size);
  _system->makeFolders(_paths.downloadsDir());
  const QString installer =
      join({_paths.downloadsDir(), QStringLiteral("Git-") + versionText(release.version) + QStringLiteral(".exe")});
  QCoro::Task<void> fetching = fetchVerified(token, report, progress, installer, release.url, release.sha256);
  co_await std::move(fetching);
  // The last point where a cancel is heard. Git's installer is not interrupted once it runs.
  throwIfCancelled(token);
  reportPhase(report, progress, ToolPhase::installing);

  // The same rule as the studio's own Git location, so what it installs is
  // what it can record.
  const QString localAppData = _system->environment().value(QStringLiteral("LOCALAPPDATA"));
  // An unset or relative LOCALAPPDATA falls back to the folder below home, for example
  // "C:\Users\me\AppData\Local". A relative value would otherwise make the target depend on the
  // current folder.
  const QString local = host().path().isAbsolute(localAppData)
                            ? localAppData
                            : join({_paths.home(), QStringLiteral("AppData"), QStringLiteral("Local")});
  const QString target = join({local, QStringLiteral("Programs"), QStringLiteral("Git")});
  // The silent switches keep the setup from waiting for an answer nobody sees, and /CURRENTUSER
  // goes with a target below the user's own folder. The path option leaves PATH to Git's setup,
  // which is why the record below carries no lines.
  const ToolCommand command{installer,
                            {QStringLiteral("/VERYSILENT"), QStringLiteral("/NORESTART"), QStringLiteral("/NOCANCEL"),
                             QStringLiteral("/SP-"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/CURRENTUSER"),
                             QStringLiteral("/NOICONS"), QStringLiteral("/DIR=") + target,
                             QStringLiteral("/o:PathOption=Cmd")}};
  // Optional because it is assigned inside the try. Past the rethrow below it has a value, so the
  // dereferences there are valid.
  std::optional<InstallerCommandResult> result;
  std::exception_ptr failure;
  try {
    QCoro::Task<InstallerCommandResult> running = _system->run(command, std::nullopt);
    result = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // The setup file goes whether it worked, failed or could not be started; a new try downloads it
  // again.
  _system->removeQuietly(installer);
  if (failure)
    std::rethrow_exception(failure);
  if (result->exitCode != 0)
    throw ToolInstallException::fromOutput(
        QStringLiteral("Git for Windows could not be installed (exit %1).").arg(result->exitCode), result->output());
  // Only a root in the studio's own place is recorded: uninstall removes it.
  const std::optional<QString> root = installedGitRoot();
  if (!root || !_paths.isOwnInstallLocation(ToolId::git, *root))
    throw ToolInstallException::fromOutput(QStringLiteral("Git for Windows installed, but Tarnwick cannot find it."),
                                           result->output());
  // Runs the git.exe just found by its full path, since this process still has the PATH it started
  // with.
  QCoro::Task<void> longPaths = enableGitLongPaths(join({*root, QStringLiteral("cmd"), QStringLiteral("git.exe")}));
  co_await std::move(longPaths);
  co_return RecordedInstall{.id = ToolId::git, .path = *root, .version = versionText(release.version),
                            .installedAt = _system->now(), .pathLines = {}};
}

// Returns the first candidate that really holds cmd\git.exe, in this order: the user's registry
// entry, the machine's, the folder below LOCALAPPDATA, the one below ProgramFiles. A stale
// registry entry is passed over because the file is missing there.
std::optional<QString> StudioToolchainInstaller::installedGitRoot() {
  QStringList candidates;
  for (const RegistryRoot root : {RegistryRoot::currentUser, RegistryRoot::localMachine})
    candidates << _system->windows().readRawString(root, kGitKey, QStringLiteral("InstallPath")).value_or(QString());
  const Environment &environment = _system->environment();
  const QString local = environment.value(QStringLiteral("LOCALAPPDATA"));
  const QString programs = environment.value(QStringLiteral("ProgramFiles"));
  // An unset variable adds an empty string instead of a path. Joining it would give a relative
  // path, tested against the current folder.
  candidates << (local.isEmpty() ? QString() : join({local, QStringLiteral("Programs"), QStringLiteral("Git")}))
             << (programs.isEmpty() ? QString() : join({programs, QStringLiteral("Git")}));
  for (const QString &root : candidates)
    if (!root.isEmpty() && _system->isFile(join({root, QStringLiteral("cmd"), QStringLiteral("git.exe")})))
      return root;
  return std::nullopt;
}

// Turns on core.longpaths in the user's global Git settings unless they have already chosen a
// value. Nothing that goes wrong here reaches the caller.
QCoro::Task<void> StudioToolchainInstaller::enableGitLongPaths(QString git) {
  try {
    const ToolCommand asking{git, {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--get"), QStringLiteral("core.longpaths")}};
    QCoro::Task<InstallerCommandResult> reading = _system->run(asking, std::nullopt);
    const InstallerCommandResult existing = co_await std::move(reading);
    // `git config --get` exits with 1 when the key is not set. An exit of 0 means the user has a
    // value, even "false", and it is kept; other codes mean the settings could not be read, so
    // they are not written either.
    if (existing.exitCode != 1)
      co_return;
    const ToolCommand setting{git, {QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("core.longpaths"), QStringLiteral("true")}};
    QCoro::Task<InstallerCommandResult> writing = _system->run(setting, std::nullopt);
    co_await std::move(writing);
  } catch (const std::exception &) {
    // Long paths are a convenience; Git works without them.
  }
}

QCoro::Task<> StudioToolchainInstaller::uninstallGit(RecordedInstall recorded) {
  // Without a recorded path there is nothing the studio could show to be its own, so this ends
  // without an error.
  if (!recorded.path)
    co_return;
  const QString root = ownPath(recorded);
  const QString git = join({root, QStringLiteral("cmd"), QStringLiteral("git.exe")});
  const QString uninstaller = join({root, QStringLiteral("unins000.exe")});
  // Three cases follow: with an uninstaller it is run; with git.exe but no uninstaller the user is
  // sent to the Windows settings; with neither, Git is already gone and this succeeds.
  if (_system->isFile(uninstaller)) {
    const ToolCommand command{uninstaller,
                              {QStringLiteral("/VERYSILENT"), QStringLiteral("/NORESTART"), QStringLiteral("/SUPPRESSMSGBOXES")}};
    QCoro::Task<InstallerCommandResult> running = _system->run(command, std::nullopt);
    const InstallerCommandResult result = co_await std::move(running);
    if (result.exitCode != 0)
      throw ToolInstallException::fromOutput(
          QStringLiteral("Git for Windows could not be uninstalled (exit %1).").arg(result.exitCode), result.output());
    // An exit code of 0 is not taken as the end of the removal. The loop waits until git.exe has
    // disappeared, looking once per poll interval, and gives up after 180 seconds.
    const InstallTime deadline = _system->now() + kGitRemovalLimit;
    while (_system->exists(git)) {
      if (_system->now() > deadline)
        throw ToolInstallException(QStringLiteral("Git for Windows is still installed. Close any program using git "
                                                  "and remove it from Settings \u2192 Apps \u2192 Installed apps."));
      QCoro::Task<void> pause = _system->wait(_pollInterval);
      co_await std::move(pause);
    }
    // Clears what the uninstaller left in the folder. It must wait for the loop, or it would
    // delete files under an uninstaller still at work.
    _system->removeQuietly(root);
  } else if (_system->exists(git)) {
    throw ToolInstallException(QStringLiteral("Git for Windows has no uninstaller where Tarnwick installed it. Remove "
                                              "it from Settings \u2192 Apps \u2192 Installed apps."));
  }
}

// ---------------------------------------------------------------------------
// Developer Mode

QCoro::Task<bool> StudioToolchainInstaller::setDeveloperMode(bool on) {
  // From the system folder Windows reports, never from an environment value
  // that anyone starting the studio can set.
  const std::optional<QString> system = _system->windows().systemDirectory();
  // Without a system folder no command is started, and the caller reports it like a refused
  // approval.
  if (!system || system->isEmpty())
    co_return false;
  const QString regExe = join({*system, QStringLiteral("reg.exe")});
  // One string rather than a list, so the key is quoted by hand. /f stops reg.exe from asking
  // before it overwrites the value, a question that would wait in an unseen window.
  const QString arguments = QStringLiteral("add \"") + kUnlockKey + QStringLiteral("\" /v ") + kDevValue +
                            QStringLiteral(" /t REG_DWORD /d ") + (on ? QStringLiteral("1") : QStringLiteral("0")) +
                            QStringLiteral(" /f");
  QCoro::Task<std::optional<std::uint32_t>> running = _system->windows().runElevated(regExe, arguments);
  const std::optional<std::uint32_t> code = co_await std::move(running);
  // True means the elevated command ran, not that it worked: an exit code of 1 still gives true.
  // Callers read the setting again to learn the outcome and use this value to choose the message.
  co_return code.has_value();
}

QCoro::Task<RecordedInstall> StudioToolchainInstaller::enableDeveloperMode(ToolProgressReport report) {
  begin(report, ToolId::developerMode, ToolPhase::waitingForApproval);
  // Tested before asking for approval, because a policy would override the value and the user
  // would approve for nothing.
  if (developerModeLockedByPolicy(_system->windows()))
    throw ToolInstallException(QStringLiteral("Developer Mode is turned off by your organization's policy. Ask "
                                              "whoever manages this PC to allow it, then choose Try again."));
  QCoro::Task<bool> setting = setDeveloperMode(true);
  const bool ran = co_await std::move(setting);
  // The setting itself decides. If it is on, the install counts as done whatever the command
  // returned.
  if (!developerModeEnabled(_system->windows()))
    throw ToolInstallException((ran ? QStringLiteral("Developer Mode is still off.")
                                    : QStringLiteral("Windows did not get approval to turn on Developer Mode.")) +
                               kSelfInstall);
  co_return RecordedInstall{.id = ToolId::developerMode, .path = std::nullopt, .version = std::nullopt,
                            .installedAt = _system->now(), .pathLines = {}};
}

QCoro::Task<> StudioToolchainInstaller::disableDeveloperMode() {
  // Already off means nothing to do, so the user is not asked for approval.
  if (!developerModeEnabled(_system->windows()))
    co_return;
  QCoro::Task<bool> setting = setDeveloperMode(false);
  const bool ran = co_await std::move(setting);
  if (developerModeEnabled(_system->windows()))
    throw ToolInstallException(
        ran ? QStringLiteral("Developer Mode is still on. Turn it off in Settings \u2192 System \u2192 For developers.")
            : QStringLiteral("Windows did not get approval to turn off Developer Mode."));
}

// ---------------------------------------------------------------------------
// Apple's command line tools

QCoro::Task<bool> StudioToolchainInstaller::succeeds(QString program, QStringList arguments) {
  try {
    QCoro::Task<InstallerCommandResult> running = _system->run(ToolCommand{program, arguments}, std::nullopt);
    const InstallerCommandResult result = co_await std::move(running);
    co_return result.exitCode == 0;
  } catch (const std::exception &) {
    co_return false;
  }
}

// Asks for the active developer folder and then looks for git in it, because the setting can still
// name a folder that has been deleted. A full Xcode passes too, as it has usr/bin/git in its own
// developer folder.
QCoro::Task<bool> StudioToolchainInstaller::commandLineToolsInstalled() {
  try {
    const ToolCommand command{QStringLiteral("/usr/bin/xcode-select"), {QStringLiteral("-p")}};
    QCoro::Task<InstallerCommandResult> running = _system->run(command, std::nullopt);
    const InstallerCommandResult result = co_await std::move(running);
    const QString folder = result.standardOutput.trimmed();
    co_return result.exitCode == 0 && !folder.isEmpty() &&
        _system->exists(join({folder, QStringLiteral("usr"), QStringLiteral("bin"), QStringLiteral("git")}));
  } catch (const std::exception &) {
    co_return false;
  }
}

QCoro::Task<RecordedInstall> StudioToolchainInstaller::installCommandLineTools(CancelTokenPtr token,
                                                                               ToolProgressReport report) {
  begin(report, ToolId::commandLineTools, ToolPhase::waitingForApple);
  const QStringList install{QStringLiteral("--install")};
  QCoro::Task<bool> starting = succeeds(QStringLiteral("/usr/bin/xcode-select"), install);
  // The result is dropped on purpose: the command also fails when the tools are already there. The
  // loop below finds out what is true.
  co_await std::move(starting);
  bool seen = false;
  int raised = 0;
  std::optional<InstallTime> goneSince;
  // Apple's installer is a separate program that reports nothing back, so its progress is judged
  // from outside once per poll. The order matters: the tools are looked for before the installer's
  // absence is judged, so an installer that closes after finishing counts as success.
  while (true) {
    throwIfCancelled(token);
    QCoro::Task<bool> checking = commandLineToolsInstalled();
    if (co_await std::move(checking))
      co_return RecordedInstall{.id = ToolId::commandLineTools, .path = std::nullopt, .version = std::nullopt,
                                .installedAt = _system->now(), .pathLines = {}};
    // With -f, pgrep matches the whole command line and not just the process name.
    const QStringList pgrep{QStringLiteral("-f"), QStringLiteral("Install Command Line Developer Tools")};
    QCoro::Task<bool> looking = succeeds(QStringLiteral("/usr/bin/pgrep"), pgrep);
    if (co_await std::move(looking)) {
      // Brings the installer to the front on the first two sightings only; doing it on every poll
      // would keep taking the focus from the user.
      if (raised < 2) {
        ++raised;
        const QStringList open{QStringLiteral("-b"), QStringLiteral("com.apple.dt.CommandLineTools.installondemand")};
        QCoro::Task<bool> raising = succeeds(QStringLiteral("/usr/bin/open"), open);
        co_await std::move(raising);
      }
      seen = true;
      // Seen again, so the absence clock starts anew; only one unbroken absence can end the wait.
      goneSince.reset();
    } else if (seen) {
      const InstallTime now = _system->now();
      // The first poll without the installer sets the clock, so it measures 0 seconds and cannot
      // throw. If it vanished at second 40, a poll at 55 still waits and the next one after that
      // throws. Before the first sighting its absence does not count.
      if (!goneSince)
        goneSince = now;
      if (now - *goneSince > kAppleGoneLimit)
        throw ToolInstallException(QStringLiteral("Apple's installer was closed before it finished."));
    }
    QCoro::Task<void> pause = _system->wait(_pollInterval);
    co_await std::move(pause);
  }
}

QCoro::Task<> StudioToolchainInstaller::uninstallCommandLineTools() {
  // Nothing to remove ends without asking for an administrator password.
  if (!_system->exists(kCommandLineTools))
    co_return;
  // Deleting this folder needs administrator rights, which osascript asks for in a system dialog.
  // The path goes into the shell text unquoted, so the constant must stay free of spaces and quote
  // marks.
  const ToolCommand command{QStringLiteral("/usr/bin/osascript"),
                            {QStringLiteral("-e"), QStringLiteral("do shell script \"/bin/rm -rf ") + kCommandLineTools +
                                                       QStringLiteral("\" with administrator privileges")}};
  QCoro::Task<InstallerCommandResult> running = _system->run(command, std::nullopt);
  const InstallerCommandResult result = co_await std::move(running);
  // -128 is AppleScript's number for a dialog the user cancelled, which gets its own message.
  if (result.exitCode != 0)
    throw ToolInstallException(result.standardError.contains(QStringLiteral("-128"))
                                   ? QStringLiteral("Removing Apple's command line tools was cancelled.")
                                   : QStringLiteral("Could not remove Apple's command line tools."),
                               result.standardError);
}

// ---------------------------------------------------------------------------
// Leftovers

QCoro::Task<> StudioToolchainInstaller::removeLegacyInstall() {
  // Missing files are passed over, since `create` is left at false. A file that cannot be
  // rewritten throws, and the folders below are then not touched.
  for (const QString &file : _paths.legacyShellFiles())
    editShellFile(file, withoutLegacyShellBlock);
  for (const QString &folder : _paths.legacyPaths()) {
    if (!_system->exists(folder))
      continue;
    _system->removeQuietly(folder);
    // Stops at the first folder that cannot be removed; those already removed are skipped as
    // missing on the next try.
    if (_system->exists(folder))
      throw FileSystemException(QStringLiteral("Could not remove %1").arg(folder), folder);
  }
  co_return;
}

// Removes what interrupted runs left behind. It must not run while a Flutter install is under way:
// staging and "-old" folders are recognized by their prefix alone, with no look at their age, so
// those in use would go too.
QCoro::Task<> StudioToolchainInstaller::collectGarbage() {
  const QString parent = host().path().dirname(_paths.flutterInstallDir());
  if (_system->isDirectory(parent))
    for (const QString &name : _system->entries(parent))
      if (name.startsWith(QStringLiteral(".flutter-install-")) && _system->isDirectory(join({parent, name})))
        _system->removeQuietly(join({parent, name}));
  const QString downloads = _paths.downloadsDir();
  if (_system->isDirectory(downloads)) {
    // Downloads are judged by age instead, so a recent archive survives for a retry. A file goes
    // when it was last changed more than seven days ago; subfolders and files whose time cannot be
    // read stay.
    const InstallTime cutoff = _system->now() - kGarbageAge;
    for (const QString &name : _system->entries(downloads)) {
      const QString file = join({downloads, name});
      const std::optional<InstallTime> modified = _system->modified(file);
      if (_system->isFile(file) && modified && *modified < cutoff)
        _system->removeQuietly(file);
    }
  }
  co_return;
}

// ---------------------------------------------------------------------------
// PATH entries

QCoro::Task<std::optional<RecordedPathLine>> StudioToolchainInstaller::addToShellPath(QString folder,
                                                                                      std::optional<QString> line) {
  // On Windows the folder goes into the registry and `line` is not used.
  if (host().isWindows())
    co_return addToUserPath(folder);
  // No known profile, or a folder that cannot be written as a PATH line, is not an error: nothing
  // is added and nothing is recorded.
  if (!_profile.path || !line)
    co_return std::nullopt;
  // Asked after the cheap checks, because it may take up to five seconds of waiting for a login
  // shell.
  QCoro::Task<bool> reaching = terminalPathHolds(folder);
  if (co_await std::move(reaching))
    co_return std::nullopt;
  // False means an equal line was there already. It is not recorded, so uninstalling will not
  // remove a line this call did not write.
  if (!appendShellLine(*_profile.path, *line))
    co_return std::nullopt;
  co_return RecordedPathLine{*_profile.path, *line};
}

// The profile is read first because that is quick, and because a line in it counts even if the
// login shell does not report the folder.
QCoro::Task<bool> StudioToolchainInstaller::shellPathHolds(QString folder, QString line) {
  if (_profile.path && fileHasShellLine(*_profile.path, line))
    co_return true;
  QCoro::Task<bool> reaching = terminalPathHolds(folder);
  co_return co_await std::move(reaching);
}

// Judges by the PATH a login shell reports rather than this process's own, which may differ when
// the studio was started from the desktop. If asking fails, the comparison is made with no PATH at
// all.
QCoro::Task<bool> StudioToolchainInstaller::terminalPathHolds(QString folder) {
  std::optional<QString> loginPath;
  try {
    QCoro::Task<std::optional<QString>> asking = _system->loginShellPath(kLoginShellLimit);
    loginPath = co_await std::move(asking);
  } catch (const std::exception &) {
  }
  co_return pathContainsDir(loginPath, folder, host());
}

QCoro::Task<> StudioToolchainInstaller::removeShellLines(std::vector<RecordedPathLine> lines) {
  // The record is a file a user can edit: only our own kinds of lines go,
  // and only from the files we could have written them to.
  const QStringList profiles = ShellProfile::candidates(_paths.home(), host(), _system->environment());
  for (const RecordedPathLine &entry : lines) {
    // For the registry marker, `line` holds the bare folder and not a shell line, so it takes its
    // own way and skips the checks below.
    if (entry.file == kUserPathRegistryMarker) {
      removeFromUserPath(entry.line);
      continue;
    }
    const bool ownProfile = std::any_of(profiles.begin(), profiles.end(),
                                        [&](const QString &profile) { return host().pathEquals(profile, entry.file); });
    // Both conditions must hold: the right file with a foreign line, or the right line in a
    // foreign file, is left alone without an error.
    if (ownProfile && isShellPathLine(entry.line))
      removeShellLine(entry.file, entry.line);
  }
  co_return;
}

// Looks through the registry's Path first and returns nothing if the folder is already there by
// the host's path comparison. The record is returned only after the value has been written.
std::optional<RecordedPathLine> StudioToolchainInstaller::addToUserPath(const QString &folder) {
  WindowsSystem &windows = _system->windows();
  for (const QString &entry : registryPath(windows).value_or(QString()).split(QLatin1Char(';')))
    if (!entry.isEmpty() && host().pathEquals(entry, folder))
      return std::nullopt;
  // A value that exists but cannot be read is never replaced by the folder.
  const RegistryStringRead stored = windows.readStoredString(RegistryRoot::currentUser, QStringLiteral("Environment"),
                                                             QStringLiteral("Path"));
  if (stored.state == RegistryStringRead::State::unreadable)
    return std::nullopt;
  // A missing value goes on to here like a present one and is built up from `stored.value`; only
  // an unreadable one has ended above.
  const std::optional<QString> value = userPathWith(stored.value, folder);
  if (!value || !windows.writeUserExpandString(QStringLiteral("Environment"), QStringLiteral("Path"), *value))
    return std::nullopt;
  // Sent only after a successful write, so that running programs are not told of a change that did
  // not happen.
  windows.broadcastEnvironmentChange();
  return RecordedPathLine{kUserPathRegistryMarker, folder};
}

void StudioToolchainInstaller::removeFromUserPath(const QString &folder) {
  WindowsSystem &windows = _system->windows();
  const RegistryStringRead stored = windows.readStoredString(RegistryRoot::currentUser, QStringLiteral("Environment"),
                                                             QStringLiteral("Path"));
  // Stricter than the test when adding: a missing value has nothing to remove, so both missing and
  // unreadable end here.
  if (stored.state != RegistryStringRead::State::present)
    return;
  // Empty when no entry equals the folder, for example because the user removed it already.
  // Nothing is then written or announced.
  const std::optional<QString> value = userPathWithout(stored.value, folder, host());
  if (!value || !windows.writeUserExpandString(QStringLiteral("Environment"), QStringLiteral("Path"), *value))
    return;
  windows.broadcastEnvironmentChange();
}

} // namespace tarnwick
