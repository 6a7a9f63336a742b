/*
 * Finds which of a project's chosen editors can be opened on this machine, and opens the project
 * folder in one of them. A new folder in the session starts a resolution: the chosen editors are
 * read and matched against the table for the host system, and each match becomes an EditorTarget
 * that tells how to start it. Editors and targets share an id, by which open() finds the target
 * before it appends the folder as a path or a link. Probing and launching go through
 * ExternalEditorsOperations, whose default functions are defined here too.
 */
#include "app/editors/external_editors.h"

#include "app/editors/logging_p.h"

#include "app/platform/host_channels/studio_notifications.h"
#include "app/platform/process_run.h"
#include "app/session/project_settings.h"
#include "app/toolchain/tool_probe.h"
#include "core/async/async.h"
#include "core/async/deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>

#include <unistd.h>

namespace tarnwick {

namespace {

using Via = EditorTarget::Via;

// Each prefix ends at the = of its query parameter, so that the encoded folder can simply be
// appended. The prefixes stand above the tables because the tables copy them during start-up, in
// order of definition.
const QString kClaudeLink = QStringLiteral("claude://code/new?folder=");
const QString kCodexLink = QStringLiteral("codex://threads/new?path=");
const QString kOpenCodeLink = QStringLiteral("opencode://open-project?directory=");

// Windows: a link scheme, or an editor's command-line script.
struct WindowsEntry {
  IdeIntegration ide;
  // When this is set, findWindows looks only for a handler of the scheme and ignores the folders
  // and the program.
  QString scheme; // a link when set
  QString linkPrefix;
  QString userFolder; // under <LOCALAPPDATA>/Programs
  // Empty when there is no machine-wide folder to try.
  QString programFilesFolder;
  QString program;
};

// Row order is the order in which the editors are offered. An editor without a row, such as
// antigravity here, is not found on this system.
const WindowsEntry kWindowsEditors[] = {
    {IdeIntegration::cursor, {}, {}, QStringLiteral("cursor"), {}, QStringLiteral("Cursor.exe")},
    {IdeIntegration::vscode, {}, {}, QStringLiteral("Microsoft VS Code"), QStringLiteral("Microsoft VS Code"),
     QStringLiteral("Code.exe")},
    {IdeIntegration::claude, QStringLiteral("claude"), kClaudeLink, {}, {}, {}},
    {IdeIntegration::codex, QStringLiteral("codex"), kCodexLink, {}, {}, {}},
    {IdeIntegration::opencode, QStringLiteral("opencode"), kOpenCodeLink, {}, {}, {}},
};

// macOS: an application, opened through its link, its launcher or itself.
struct MacEntry {
  IdeIntegration ide;
  // Tried in order; the first one installed wins.
  QStringList names;
  // When set, an application of the right name but another identifier is passed over.
  std::optional<QString> bundleIdentifier;
  // Takes precedence over `launcher`.
  std::optional<QString> linkPrefix;
  bool launcher = false; // Contents/MacOS/Cursor with Contents/Resources/app/out/cli.js
};

const MacEntry kMacEditors[] = {
    {IdeIntegration::cursor, {QStringLiteral("Cursor")}, std::nullopt, std::nullopt, true},
    {IdeIntegration::vscode, {QStringLiteral("Visual Studio Code")}, std::nullopt, std::nullopt},
    {IdeIntegration::antigravity, {QStringLiteral("Antigravity IDE")}, std::nullopt, std::nullopt},
    {IdeIntegration::claude, {QStringLiteral("Claude")}, std::nullopt, kClaudeLink},
    {IdeIntegration::codex, {QStringLiteral("ChatGPT"), QStringLiteral("Codex")}, kCodexBundleIdentifier, kCodexLink},
    {IdeIntegration::opencode, {QStringLiteral("OpenCode")}, std::nullopt, kOpenCodeLink},
};

// Linux, in the order of the macOS table: a command on PATH, or a link
// scheme some program handles.
struct LinuxEntry {
  IdeIntegration ide;
  // A row has either a command or a scheme. When the command is set, the scheme is not consulted.
  QString command;
  QString scheme;
  QString linkPrefix;
};

const LinuxEntry kLinuxEditors[] = {
    {IdeIntegration::cursor, QStringLiteral("cursor"), {}, {}},
    {IdeIntegration::vscode, QStringLiteral("code"), {}, {}},
    {IdeIntegration::antigravity, QStringLiteral("antigravity"), {}, {}},
    {IdeIntegration::claude, {}, QStringLiteral("claude"), kClaudeLink},
    {IdeIntegration::codex, {}, QStringLiteral("codex"), kCodexLink},
    {IdeIntegration::opencode, {}, QStringLiteral("opencode"), kOpenCodeLink},
};

// Searches the plist as text, so only the XML form can match. An unreadable file or a missing key
// gives none, which never equals a required identifier.
std::optional<QString> bundleIdentifier(const QString &application) {
  QFile plist(application + QStringLiteral("/Contents/Info.plist"));
  if (!plist.open(QIODevice::ReadOnly))
    return std::nullopt;
  static const QRegularExpression key(QStringLiteral("<key>CFBundleIdentifier</key>\\s*<string>([^<]*)</string>"));
  const QRegularExpressionMatch match = key.match(QString::fromUtf8(plist.readAll()));
  return match.hasMatch() ? std::optional<QString>(match.captured(1).trimmed()) : std::nullopt;
}

std::optional<EditorTarget> findWindows(const ExternalEditorsOperations &operations, const WindowsEntry &entry) {
  if (!entry.scheme.isEmpty()) {
    // Without the Windows services no link can be opened, so the editor counts as absent.
    if (!operations.windows || !operations.windows->protocolHandler(entry.scheme))
      return std::nullopt;
    return EditorTarget{Via::shellOpen, {}, {}, entry.linkPrefix};
  }
  const PathContext &path = operations.host.path();
  QStringList candidates;
  // The user's own installation is tried before the machine-wide one.
  if (const std::optional<QString> local = operations.environment(QStringLiteral("LOCALAPPDATA")))
    candidates << path.join({*local, QStringLiteral("Programs"), entry.userFolder});
  if (!entry.programFilesFolder.isEmpty())
    if (const std::optional<QString> programFiles = operations.environment(QStringLiteral("ProgramFiles")))
      candidates << path.join({*programFiles, entry.programFilesFolder});
  for (const QString &candidate : candidates) {
    const QString program = path.join({candidate, entry.program});
    const QString script =
        path.join({candidate, QStringLiteral("resources"), QStringLiteral("app"), QStringLiteral("out"),
                   QStringLiteral("cli.js")});
    // Both files must exist in the same folder, because the program is started with the script as
    // its first argument. For VS Code that means Code.exe and resources/app/out/cli.js below one
    // candidate.
    if (operations.fileExists(program) && operations.fileExists(script))
      return EditorTarget{Via::electronCli, program, {script}, std::nullopt};
  }
  return std::nullopt;
}

std::optional<EditorTarget> findMac(const ExternalEditorsOperations &operations, const MacEntry &entry) {
  std::optional<QString> application;
  // The assignment inside the condition is intended: it keeps the application found and ends the
  // loop.
  for (const QString &name : entry.names)
    if ((application = operations.findApp(name, entry.bundleIdentifier)))
      break;
  if (!application)
    return std::nullopt;
  // The application's path is not used here. Finding it only shows that the editor is installed,
  // and the system picks the program for the link.
  if (entry.linkPrefix)
    return EditorTarget{Via::launch, QStringLiteral("/usr/bin/open"), {}, entry.linkPrefix};
  if (entry.launcher) {
    const PathContext &path = operations.host.path();
    const QString executable = path.join({*application, QStringLiteral("Contents/MacOS/Cursor")});
    const QString script = path.join({*application, QStringLiteral("Contents/Resources/app/out/cli.js")});
    // If either file is missing, the plain `open -a` below still serves.
    if (operations.fileExists(executable) && operations.fileExists(script))
      return EditorTarget{Via::launch,
                          QStringLiteral("/usr/bin/env"),
                          {QStringLiteral("ELECTRON_RUN_AS_NODE=1"), executable, script},
                          std::nullopt};
  }
  return EditorTarget{Via::launch, QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), *application}, std::nullopt};
}

} // namespace

namespace detail {

// The slashes are encoded too: "/work/my app" becomes "%2Fwork%2Fmy%20app" after the prefix, so
// the folder stays a single query value.
QString editorLink(const QString &prefix, const QString &folder) {
  // What encodeURIComponent leaves alone: letters, digits and -_.!~*'()
  return prefix + QString::fromLatin1(QUrl::toPercentEncoding(folder, "!~*'()"));
}

} // namespace detail

QCoro::Task<std::set<IdeIntegration>> ExternalEditorsOperations::defaultReadEditors(QString folder) {
  co_return ProjectSettings::load(folder).editors;
}

std::optional<QString> ExternalEditorsOperations::defaultFindApp(QString name, std::optional<QString> bundle) {
  QStringList folders{QStringLiteral("/Applications")};
  if (const std::optional<QString> home = homeDirectory())
    folders << *home + QStringLiteral("/Applications");
  for (const QString &folder : folders) {
    const QString candidate = folder + QLatin1Char('/') + name + QStringLiteral(".app");
    // An application bundle is a directory. One with the wrong identifier does not end the search,
    // and the next folder is still tried.
    if (QFileInfo(candidate).isDir() && (!bundle || bundleIdentifier(candidate) == bundle))
      return candidate;
  }
  return std::nullopt;
}

bool ExternalEditorsOperations::defaultFileExists(QString path) { return QFileInfo::exists(path); }

// Waits for the command to end and takes exit code 0 as success, so it suits short-lived openers
// rather than programs that stay in the foreground.
QCoro::Task<bool> ExternalEditorsOperations::defaultLaunch(QStringList command) {
  if (command.isEmpty())
    co_return false;
  // Designated members are initialised in order, so takeFirst() has removed the program by the
  // time the rest is copied as arguments.
  ProcessRun run{.program = command.takeFirst(), .arguments = command};
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await running;
  co_return end.exitCode == 0;
}

QCoro::Task<bool> ExternalEditorsOperations::defaultRunElectronCli(QString program, QStringList arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Added to a copy of the studio's environment, so the child keeps everything else and the studio
  // itself is unchanged. The variable makes an Electron program run the script as Node would.
  environment.insert(QStringLiteral("ELECTRON_RUN_AS_NODE"), QStringLiteral("1"));
  ProcessRun run{.program = std::move(program), .arguments = std::move(arguments), .environment = environment};
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await running;
  co_return end.exitCode == 0;
}

std::optional<QString> ExternalEditorsOperations::defaultEnvironment(QString name) {
  // An unset variable and an empty one both give none, so callers do not build paths from an empty
  // base.
  const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
  return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

std::optional<QString> ExternalEditorsOperations::defaultFindCommand(QString command) {
  return whichOnPath(command, defaultEnvironment(QStringLiteral("PATH")));
}

QCoro::Task<bool> ExternalEditorsOperations::defaultSchemeRegistered(QString scheme) {
  using namespace std::chrono_literals;
  ProcessRun run{.program = QStringLiteral("xdg-mime"),
                 .arguments = {QStringLiteral("query"), QStringLiteral("default"),
                               QStringLiteral("x-scheme-handler/") + scheme},
                 .limit = 5s};
  QCoro::Task<ProcessEnd> running = runToEnd(std::move(run));
  const ProcessEnd end = co_await running;
  // Both tests are needed, because the query can succeed and yet print nothing when no program
  // handles the scheme.
  co_return end.exitCode == 0 && !end.standardOutput.trimmed().isEmpty();
}

QCoro::Task<bool> ExternalEditorsOperations::defaultStartDetached(QString program, QStringList arguments) {
  using namespace std::chrono_literals;
  QCoro::Task<bool> starting = detail::startWatched(std::move(program), std::move(arguments), 3s);
  co_return co_await starting;
}

// Answers true when the launcher ends with code 0 within `watch`, or is still running when that
// time is up. With a watch of 3 s, exit code 1 after one second gives false, but the same code
// after ten seconds comes too late to change the answer.
QCoro::Task<bool> detail::startWatched(QString program, QStringList arguments, std::chrono::milliseconds watch) {
  // A shell of the launcher's own session waits for it, so its exit code is
  // seen while the studio runs, and ending the studio ends only that shell:
  // an editor whose launcher stays in the foreground outlives the studio.
  // The command after it keeps the shell from replacing itself with it.
  auto *process = new QProcess(QCoreApplication::instance());
  process->setProgram(QStringLiteral("/bin/sh"));
  // The program arrives as $0 and its arguments as $@, both quoted, so spaces and shell characters
  // in a path reach the program unchanged and are not parsed by the shell.
  process->setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\"; exit $?"), program} +
                        arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // Runs in the child between fork and exec, where only async-signal-safe calls such as setsid()
  // are allowed.
  process->setChildProcessModifier([] { ::setsid(); });
  OneShot<bool> over; // true when it ended or could not start
  DeadlineTimer timer;
  // The signals are connected before start(), so that an immediate failure is not missed.
  QObject::connect(process, &QProcess::finished, process, [over] { over.settle(true); });
  QObject::connect(process, &QProcess::errorOccurred, process, [over](QProcess::ProcessError error) {
    // A process that could not start emits no finished signal, so it has to be settled here. A
    // crash is followed by finished and needs nothing more.
    if (error == QProcess::FailedToStart)
      over.settle(true);
  });
  // False means that the time ran out while the launcher was still running.
  QObject::connect(&timer, &DeadlineTimer::expired, process, [over] { over.settle(false); });
  timer.start(watch);
  process->start();
  // The process belongs to the application object, which may delete it while this coroutine waits.
  const QPointer<QProcess> watched(process);
  const bool ended = co_await over;
  if (!watched)
    co_return false;
  if (!ended) {
    // Still running: it goes when it ends, or with the studio.
    QObject::connect(watched, &QProcess::finished, watched, &QObject::deleteLater);
    co_return true;
  }
  // Deletion is deferred because this may be running inside one of the process's own signals, and
  // because its error and exit code are still read below.
  watched->deleteLater();
  if (watched->error() == QProcess::FailedToStart) {
    qCWarning(editorsLog).noquote() << "Could not start" << program << ":" << watched->errorString();
    co_return false;
  }
  if (watched->exitStatus() != QProcess::NormalExit || watched->exitCode() != 0) {
    // 127 and 126 are the shell's words for a program it cannot find or run.
    qCWarning(editorsLog).noquote() << program << "ended with"
                                    << (watched->exitStatus() == QProcess::NormalExit
                                            ? QStringLiteral("exit code %1").arg(watched->exitCode())
                                            : QStringLiteral("a crash"));
    co_return false;
  }
  co_return true;
}

// `process` may be null, and then readiness is not followed; `session` must not be. The operations
// are held by a shared pointer, so that a search or launch still under way can outlive the
// controller.
ExternalEditorsController::ExternalEditorsController(BrevixProcessController *process, ProjectSession *session,
                                                     ExternalEditorsOperations operations, QObject *parent)
    : QObject(parent), _process(process), _session(session),
      _operations(std::make_shared<const ExternalEditorsOperations>(std::move(operations))) {
  connect(_session, &ProjectSession::changed, this, [this] { onSessionChanged(); });
  if (_process) {
    connect(_process, &BrevixProcessController::changed, this, [this] { onProcessChanged(); });
    // Takes the current phase as the starting point, so that onProcessChanged() reports only later
    // changes.
    _ready = _process->phase() == PreviewPhase::ready;
  }
  // A project may already be open, and no signal would announce it.
  onSessionChanged();
}

QMetaObject::Connection ExternalEditorsController::onChanged(QObject *context, std::function<void()> listener) {
  return connect(this, &ExternalEditorsController::changed, context, std::move(listener));
}

void ExternalEditorsController::onSessionChanged() {
  const std::optional<QString> folder = _session->projectPath();
  // The session's signal does not say what changed, so an unchanged folder must not start another
  // search.
  if (folder == _folder)
    return;
  _folder = folder;
  detach(resolve(folder), QStringLiteral("ExternalEditorsController"));
}

void ExternalEditorsController::onProcessChanged() {
  const bool ready = _process->phase() == PreviewPhase::ready;
  // Only a step into or out of the ready phase is passed on; moves between other phases stay
  // silent.
  if (ready == _ready)
    return;
  _ready = ready;
  emit changed();
}

// Holds its own share of the operations and its own copy of the folder, so both stay valid across
// the suspensions.
QCoro::Task<ExternalEditorsController::Found>
ExternalEditorsController::find(std::shared_ptr<const ExternalEditorsOperations> operations,
                                std::optional<QString> folder) {
  std::set<IdeIntegration> tools;
  // Without a folder the set stays empty and nothing matches, which is how closing a project
  // empties the list.
  if (folder) {
    QCoro::Task<std::set<IdeIntegration>> reading = operations->readEditors(*folder);
    tools = co_await reading;
  }
  Found found;
  // Adds to both collections under one id, since open() relies on a listed editor having its
  // target there.
  const auto add = [&](IdeIntegration ide, EditorTarget target) {
    found.editors.push_back(ExternalEditor{id(ide), label(ide)});
    found.targets.emplace(id(ide), std::move(target));
  };
  switch (operations->host.os()) {
  case HostOs::windows:
    for (const WindowsEntry &entry : kWindowsEditors)
      if (tools.contains(entry.ide))
        if (std::optional<EditorTarget> target = findWindows(*operations, entry))
          add(entry.ide, std::move(*target));
    break;
  case HostOs::macos:
    for (const MacEntry &entry : kMacEditors)
      if (tools.contains(entry.ide))
        if (std::optional<EditorTarget> target = findMac(*operations, entry))
          add(entry.ide, std::move(*target));
    break;
  case HostOs::linux:
    // The queries are awaited one after another, which keeps the result in table order.
    for (const LinuxEntry &entry : kLinuxEditors) {
      if (!tools.contains(entry.ide))
        continue;
      if (!entry.command.isEmpty()) {
        if (const std::optional<QString> program = operations->findCommand(entry.command))
          add(entry.ide, EditorTarget{Via::startDetached, *program, {}, std::nullopt});
        continue;
      }
      QCoro::Task<bool> asking = operations->schemeRegistered(entry.scheme);
      // As with macOS links, the target is a general opener, and the editor itself is chosen by
      // the system's handler for the scheme.
      if (co_await asking)
        add(entry.ide, EditorTarget{Via::startDetached, QStringLiteral("xdg-open"), {}, entry.linkPrefix});
    }
    break;
  }
  co_return found;
}

QCoro::Task<void> ExternalEditorsController::resolve(std::optional<QString> folder) {
  // Numbers the searches so that a slow one cannot overwrite a newer one. If folder A gets 1 and
  // folder B then gets 2, A's late result finds 1 != 2 and is dropped.
  const quint64 number = ++_resolutions;
  const QPointer<ExternalEditorsController> self(this);
  QCoro::Task<Found> finding = find(_operations, std::move(folder));
  Found found = co_await finding;
  // Only the newest resolution publishes.
  if (!self || number != _resolutions || found.editors == _editors)
    co_return;
  // Both members are replaced with no suspension between them and before the signal, so listeners
  // see a matching pair.
  _editors = std::move(found.editors);
  _targets = std::move(found.targets);
  emit changed();
}

QCoro::Task<void> ExternalEditorsController::open(ExternalEditor editor) {
  if (!_folder)
    co_return;
  const auto found = _targets.find(editor.id);
  // The list may have changed since the caller took this editor from it; an id that is no longer
  // known is ignored.
  if (found == _targets.end())
    co_return;
  // The target, folder and operations are copied because a new resolution, or the end of the
  // controller, may come during the waits below. From here on no member is used.
  const EditorTarget target = found->second;
  const QString folder = *_folder;
  const std::shared_ptr<const ExternalEditorsOperations> operations = _operations;
  QStringList arguments = target.arguments;
  // The folder or link is always the last argument, and the shellOpen case depends on that.
  arguments << (target.linkPrefix ? detail::editorLink(*target.linkPrefix, folder) : folder);

  bool opened = false;
  switch (target.via) {
  case Via::shellOpen:
    opened = operations->windows && operations->windows->shellOpen(arguments.last());
    break;
  case Via::electronCli: {
    QCoro::Task<bool> running = operations->runElectronCli(target.program, arguments);
    opened = co_await running;
    break;
  }
  case Via::launch: {
    // Here the program travels as the first element of the list, where defaultLaunch() takes it
    // off again.
    QCoro::Task<bool> running = operations->launch(QStringList{target.program} + arguments);
    opened = co_await running;
    break;
  }
  case Via::startDetached: {
    QCoro::Task<bool> starting = operations->startDetached(target.program, arguments);
    opened = co_await starting;
    break;
  }
  }
  // A failed start is logged and shown to the user; the caller gets no result to check.
  if (!opened) {
    qCWarning(editorsLog).noquote() << "Could not open" << folder << "in" << editor.label;
    QCoro::Task<> notifying =
        StudioNotifications::show(QStringLiteral("Could not open the project in ") + editor.label + QStringLiteral("."),
                                  true);
    co_await notifying;
  }
}

} // namespace tarnwick

#include "moc_external_editors.cpp"
