/*
 * Creates a project by running the command-line tool and then adapting the files it made.
 * ProjectCreator::create checks the name and location, awaits runCreate, patches the server
 * pubspec, and finally writes the settings and agent instructions. Output from both process
 * streams meets in one CreateOutput, which feeds the progress callback and keeps the text from
 * which a failure message is built. Steps up to the pubspec patch abort with an exception, while
 * file errors in the last two are only logged. The stage reached goes to analytics when creation
 * fails.
 */
#include "app/dev_server/project_creator.h"

#include "app/analytics/app_analytics.h"
#include "app/process/tool_command.h"
#include "app/session/project_settings.h"
#include "app/util/command_output.h"
#include "core/async/one_shot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <memory>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(creatorLog, "tarnwick.dev.create")

const QString kEllipsis = QStringLiteral("…");
const QString kAgentsTemplate = QStringLiteral("assets/AGENTS_template.md");

const QRegularExpression &levelPrefix() {
  static const QRegularExpression pattern(QStringLiteral("^(ERROR|WARNING|DEBUG): "));
  return pattern;
}

bool isStackFrame(const QString &line) {
  static const QRegularExpression pattern(QStringLiteral("^#\\d+\\s"));
  return pattern.match(line).hasMatch();
}

bool isBlank(const QString &line) { return line.trimmed().isEmpty(); }

// At most eight lines, without level prefixes, joined by spaces.
QString paragraph(const QStringList &lines) {
  // Blank lines use up the limit of eight too. Nine input lines give the text of the first eight
  // followed by an ellipsis, even if the ninth is blank.
  QStringList kept;
  for (const QString &line : lines.mid(0, 8)) {
    QString text = line;
    text.remove(levelPrefix());
    text = text.trimmed();
    if (!text.isEmpty())
      kept << text;
  }
  QString joined = kept.join(QLatin1Char(' '));
  if (lines.size() > 8)
    joined += QStringLiteral(" ") + kEllipsis;
  return joined;
}

// Counts characters, so a tab weighs the same as one space. A line of only spaces gives its full
// length, which is why callers skip blank lines first.
qsizetype indentation(const QString &line) {
  qsizetype n = 0;
  while (n < line.size() && line[n].isSpace())
    ++n;
  return n;
}

bool isBlankOrComment(const QString &line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

// Splitting at line feeds leaves the carriage return of a CR LF line at its end, and a replaced
// line has to get it back.
QString carriageReturnOf(const QString &line) {
  return line.endsWith(QLatin1Char('\r')) ? QStringLiteral("\r") : QString();
}

// An exit code of -1 stands for a process that did not exit normally, so testing for nonzero also
// catches a crash.
struct CreateRun {
  int exitCode = 0;
  QString output;
};

// Runs the command to its end; throws ProjectCreationException when it
// cannot start. No time limit: creating a project may fetch packages.
QCoro::Task<CreateRun> runCreate(ToolCommand command, QString executable, QString workingFolder,
                                 QProcessEnvironment environment, ProgressCallback onProgress) {
  // Deleted later, so never inside one of its own signals.
  const auto deleteLater = [](QProcess *p) { p->deleteLater(); };
  std::unique_ptr<QProcess, decltype(deleteLater)> process(new QProcess, deleteLater);
  QProcess *raw = process.get();
  raw->setProgram(command.executable);
  raw->setArguments(command.arguments);
  raw->setWorkingDirectory(workingFolder);
  raw->setProcessEnvironment(environment);
  // With the null device as input, a tool that asks a question reads end of file instead of
  // waiting for an answer nobody can give.
  raw->setStandardInputFile(QProcess::nullDevice());

  // Shared by the two read handlers and this coroutine, which takes the collected text at the end.
  auto output = std::make_shared<detail::CreateOutput>(std::move(onProgress));
  QObject::connect(raw, &QProcess::readyReadStandardOutput, raw,
                   [raw, output] { output->standardOutput(raw->readAllStandardOutput()); });
  QObject::connect(raw, &QProcess::readyReadStandardError, raw,
                   [raw, output] { output->standardError(raw->readAllStandardError()); });
  OneShot<bool> ended; // true: finished; false: did not start
  QObject::connect(raw, &QProcess::finished, raw, [ended] { ended.settle(true); });
  // Only a failed start is settled here, because QProcess emits no finished signal for it. After a
  // crash finished still follows, and settling early would lose the remaining output and exit
  // status.
  QObject::connect(raw, &QProcess::errorOccurred, raw, [ended](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      ended.settle(false);
  });
  raw->start(QIODevice::ReadOnly);
  if (!co_await ended)
    throw ProjectCreationException(QStringLiteral("Could not run Brevix:\n") + executable, raw->errorString());
  // Bytes may still be buffered when the process ends, so both streams are drained before the text
  // is taken.
  output->standardOutput(raw->readAllStandardOutput());
  output->standardError(raw->readAllStandardError());
  // The process object outlives this coroutine until its deferred deletion, and its handlers must
  // not report progress after the run has been answered.
  raw->disconnect();
  CreateRun run;
  run.exitCode = raw->exitStatus() == QProcess::NormalExit ? raw->exitCode() : -1;
  run.output = output->text();
  co_return run;
}

void configureFlutterAppForPreview(const QString &name, const QString &target) {
  const QString relative = name + QStringLiteral("_server/pubspec.yaml");
  const QString path = target + QLatin1Char('/') + relative;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    throw ProjectCreationException(QStringLiteral("Project created, but ") + relative +
                                       QStringLiteral(" was not found. The app may open in a browser as well as "
                                                      "in the preview."),
                                   std::nullopt, std::nullopt, target);
  const std::optional<QString> patched = patchFlutterAppForPreview(QString::fromUtf8(file.readAll()));
  // QFile refuses to open a file that is already open, so the read handle is closed before the
  // same object reopens for writing.
  file.close();
  if (!patched)
    throw ProjectCreationException(QStringLiteral("Project created, but the flutter_apps section of ") + relative +
                                       QStringLiteral(" could not be updated. Set “device: web-server” on the app "
                                                      "manually."),
                                   std::nullopt, std::nullopt, target);
  const QByteArray bytes = patched->toUtf8();
  // The flush brings out errors of buffered writing, such as a full disk, while they can still be
  // reported. Without text mode the line ends pass through unchanged.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    throw FileSystemException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()), path);
}

} // namespace

// The second pattern only chooses the advice: "9lives" and "_app" are told to start with a letter,
// while "My-app" gets the general rule.
std::optional<QString> validateProjectName(const QString &name) {
  static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9_]*$"));
  static const QRegularExpression needsLetter(QStringLiteral("^[0-9_]"));
  if (name.isEmpty() || valid.match(name).hasMatch())
    return std::nullopt;
  if (needsLetter.match(name).hasMatch())
    return QStringLiteral("Start the name with a letter.");
  return QStringLiteral("Use lowercase letters, numbers, and underscores only.");
}

ProjectCreationException::ProjectCreationException(QString message, std::optional<QString> detail,
                                                   std::optional<QString> output,
                                                   std::optional<QString> projectDirectory)
    : AppException(std::move(message)), _detail(std::move(detail)), _output(std::move(output)),
      _projectDirectory(std::move(projectDirectory)) {}

// Looks for the best explanation in three places: the paragraph right above the first stack frame
// after an error line, else the error line with its continuation, else the generic text with the
// exit code. For the lines "ERROR: Failed", "", "Connection refused", "#0 main" we get e = 0, f =
// 3 and s = 2, so the message is "Connection refused" and the detail starts there too.
ProjectCreationException ProjectCreationException::fromCliOutput(const QString &output,
                                                                 std::optional<QString> projectDirectory,
                                                                 int exitCode) {
  const QStringList lines = commandOutputLines(output);
  const qsizetype count = lines.size();
  const QString full = lines.join(QLatin1Char('\n'));
  QString message = QStringLiteral("brevix create failed (exit code %1).").arg(exitCode);
  qsizetype e = 0;
  // Without an error line e ends equal to count, which skips the search below and lets the last
  // twelve lines decide the detail.
  while (e < count && !lines[e].startsWith(QLatin1String("ERROR:")))
    ++e;
  if (e < count) {
    // The paragraph right above a stack trace explains it best.
    qsizetype f = e;
    while (f < count && !isStackFrame(lines[f]))
      ++f;
    if (f < count) {
      qsizetype s = f;
      // Walks back from the frame to the nearest blank line but never past the error line. A blank
      // line directly above the frame leaves s equal to f, so the paragraph is empty and the
      // fallback below takes over.
      while (s > e && !isBlank(lines[s - 1]))
        --s;
      const QString above = paragraph(lines.mid(s, f - s));
      if (!above.isEmpty())
        return ProjectCreationException(above, lines.mid(s).join(QLatin1Char('\n')), full,
                                        std::move(projectDirectory));
    }
    qsizetype i = e + 1;
    // The error text may wrap over several lines. It ends at a blank line, at the next line with a
    // level prefix or at a stack frame.
    while (i < count && !isBlank(lines[i]) && !levelPrefix().match(lines[i]).hasMatch() && !isStackFrame(lines[i]))
      ++i;
    const QString after = paragraph(lines.mid(e, i - e));
    if (!after.isEmpty())
      message = after;
  }
  // The last 12 lines, reaching back to the error line.
  const qsizetype from = std::min(std::max<qsizetype>(0, count - 12), e);
  // With 30 lines and the error at index 10, from is min(18, 10) = 10. With the error at index 25
  // it is 18, so the detail still holds twelve lines.
  return ProjectCreationException(message, lines.mid(from).join(QLatin1Char('\n')), full,
                                  std::move(projectDirectory));
}

// Edits the text line by line instead of parsing YAML, so comments, order and spacing elsewhere
// survive. Indentation alone marks where the first app begins and ends.
std::optional<QString> patchFlutterAppForPreview(const QString &pubspec) {
  static const QRegularExpression listKey(QStringLiteral("^\\s*flutter_apps:\\s*$"));
  QStringList lines = pubspec.split(QLatin1Char('\n'));
  const qsizetype count = lines.size();
  qsizetype list = 0;
  while (list < count && !listKey.match(lines[list]).hasMatch())
    ++list;
  if (list == count)
    return std::nullopt;
  qsizetype app = list + 1;
  while (app < count && isBlankOrComment(lines[app]))
    ++app;
  // The first entry must be indented deeper than the key. Otherwise the next content belongs to
  // another section, and there is no app to change.
  if (app == count || indentation(lines[app]) <= indentation(lines[list]))
    return std::nullopt;
  const qsizetype appIndent = indentation(lines[app]);

  // The first line below the app sets the property indentation, and last follows the app's final
  // line with content. Blank and comment lines do not move last, so an inserted property lands
  // before trailing comments.
  std::optional<qsizetype> propertyIndent, device;
  qsizetype last = app;
  for (qsizetype i = app + 1; i < count; ++i) {
    if (isBlankOrComment(lines[i]))
      continue;
    // A line no deeper than the app's own starts the next app or section, so only the first app is
    // ever changed.
    if (indentation(lines[i]) <= appIndent)
      break;
    if (!propertyIndent)
      propertyIndent = indentation(lines[i]);
    if (lines[i].trimmed().section(QLatin1Char(':'), 0, 0).trimmed() == QLatin1String("device"))
      device = i;
    last = i;
  }
  // An app without properties gets two more spaces than its own line: an app at indent 2 takes the
  // device at indent 4. An existing device line is replaced whole, including any comment at its
  // end.
  const QString line = QString(propertyIndent.value_or(appIndent + 2), QLatin1Char(' ')) +
                       QStringLiteral("device: web-server");
  // The new line takes the carriage return of its neighbour, so a CR LF
  // file stays CR LF throughout.
  if (device)
    lines[*device] = line + carriageReturnOf(lines[*device]);
  else
    lines.insert(last + 1, line + carriageReturnOf(lines[last]));
  return lines.join(QLatin1Char('\n'));
}

// The cache lasts as long as the process. A missing asset throws before the insert, so a failure
// is not remembered.
QString packagedAssetText(const QString &asset) {
  static QHash<QString, QString> cache;
  if (const auto found = cache.constFind(asset); found != cache.cend())
    return *found;
  QFile file(QStringLiteral(":/") + asset);
  if (!file.open(QIODevice::ReadOnly))
    throw FileSystemException(QStringLiteral("The packaged asset %1 is missing.").arg(asset), asset);
  const QString text = QString::fromUtf8(file.readAll());
  cache.insert(asset, text);
  return text;
}

ProjectCreator::ProjectCreator(const ToolchainSource &toolchains, AssetTextLoader loadAsset)
    : _toolchains(&toolchains), _loadAsset(std::move(loadAsset)) {}

QCoro::Task<QString> ProjectCreator::create(std::set<IdeIntegration> ides, QString name,
                                            ProgressCallback onProgress, QString parent) {
  // Taken before validation, so the reported duration covers the whole attempt, rejected input
  // included.
  const auto began = std::chrono::steady_clock::now();
  const Toolchain toolchain = _toolchains->toolchain();
  const ProjectCreator self = *this; // nothing of this object is read after a wait
  const HostPlatform &host = toolchain.host();
  QString stage = QStringLiteral("validation");
  QStringList names;
  for (const IdeIntegration ide : ides)
    names << id(ide);
  // Sorted by id text, so the same choice of tools is reported in the same order whatever the
  // order of the enum.
  names.sort();
  // Captures stage by reference: a failure reports the value at that moment, either "validation",
  // "cli" or "configure_preview". A success reports no stage.
  const auto report = [&](bool success) {
    appAnalytics().projectCreated(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - began),
                                  success ? std::nullopt : std::optional<QString>(stage), names, success);
  };

  try {
    if (name.isEmpty())
      throw ProjectCreationException(QStringLiteral("Enter a project name."));
    if (const std::optional<QString> invalid = validateProjectName(name))
      throw ProjectCreationException(*invalid);
    parent = host.path().normalize(parent);
    if (!QFileInfo(parent).isDir())
      throw ProjectCreationException(QStringLiteral("Location no longer exists:\n") + parent);
    const QString target = host.path().join({parent, name});
    // exists() follows links and answers false for a link whose target is gone, so the link itself
    // is checked as well.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
      throw ProjectCreationException(QStringLiteral("“") + name + QStringLiteral("” already exists in ") +
                                     host.path().basename(parent) + QStringLiteral("."));

    stage = QStringLiteral("cli");
    const std::optional<QString> executable = toolchain.brevixExecutable();
    if (!executable)
      throw ProjectCreationException(
          toolchain.unavailableReason(ToolId::brevixCli).value_or(QStringLiteral("Brevix is not installed.")));
    QStringList arguments{QStringLiteral("create"), name};
    for (const IdeIntegration ide : configuredIdes(ides))
      arguments << QStringLiteral("--ide") << id(ide);
    // Standard input is the null device during the run, so the tool must not depend on answers to
    // prompts.
    arguments << QStringLiteral("--no-interactive");
    ToolCommand command;
    try {
      command = resolveToolCommand(*executable, arguments, host);
    } catch (const std::exception &error) {
      throw ProjectCreationException(QStringLiteral("Could not run Brevix:\n") + *executable, errorText(error));
    }
    // The callback is copied, not moved, because it is needed again for the preview step.
    QCoro::Task<CreateRun> running = runCreate(std::move(command), *executable, parent,
                                               toolchain.processEnvironment().toProcessEnvironment(), onProgress);
    const CreateRun run = co_await running;
    // The tool can fail after it has made the folder. The folder is passed on only if it exists,
    // so the caller can tell a partial project from none.
    if (run.exitCode != 0)
      throw ProjectCreationException::fromCliOutput(
          run.output, QFileInfo(target).isDir() ? std::optional<QString>(target) : std::nullopt, run.exitCode);

    stage = QStringLiteral("configure_preview");
    if (onProgress)
      onProgress(QStringLiteral("Configuring preview…"));
    // Runs before the two steps below because it can throw. On failure neither settings nor agent
    // instructions are written, though the project folder stays.
    configureFlutterAppForPreview(name, target);
    recordProjectSettings(ides, target);
    self.applyAgentInstructions(target, name);
    report(true);
    co_return target;
  } catch (...) {
    // Every exception is reported and passed on unchanged, so validation errors count as failed
    // creations too.
    report(false);
    throw;
  }
}

void ProjectCreator::recordProjectSettings(const std::set<IdeIntegration> &ides, const QString &target) {
  try {
    // Only a file-system error is swallowed here. Another exception leaves this method and makes
    // create() fail.
    ProjectSettings{ides}.save(target);
  } catch (const FileSystemException &error) {
    qCWarning(creatorLog).noquote() << "The project settings were not written:" << error.message();
  }
}

void ProjectCreator::applyAgentInstructions(const QString &target, const QString &name) const {
  try {
    const QString claude = target + QStringLiteral("/CLAUDE.md");
    if (QFileInfo::exists(claude) && !QFile::remove(claude))
      qCWarning(creatorLog).noquote() << "Could not remove" << claude;
    QString text = _loadAsset(kAgentsTemplate);
    // Replaces the placeholder inside longer words too: for "shop", "projectname_server" becomes
    // "shop_server".
    text.replace(QStringLiteral("projectname"), name);
    QFile file(target + QStringLiteral("/AGENTS.md"));
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
      qCWarning(creatorLog).noquote() << "Could not write" << file.fileName() << file.errorString();
  } catch (const std::exception &error) {
    qCWarning(creatorLog).noquote() << "The agent instructions were not written:" << errorText(error);
  }
}

namespace detail {

// Searches backwards, so the newest status wins. The piece "Fetching...\rResolving....\n" splits
// into "Fetching...", "Resolving...." and an empty line, and answers "Resolving…".
std::optional<QString> lastStatusLine(const QString &piece) {
  static const QRegularExpression statusEnd(QStringLiteral("[.…]+$"));
  QString text = piece;
  // Escape sequences go first, because a color reset after the dots would hide them from the check
  // at the line's end.
  text.remove(ansiEscapePattern());
  // Tools redraw a status by returning to the line's start, so each redraw has to count as a line
  // of its own.
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
    QString trimmed = line->trimmed();
    if (!trimmed.endsWith(QLatin1String("...")) && !trimmed.endsWith(kEllipsis))
      continue;
    // Removes the whole run of dots, so a line made only of dots becomes empty and the search
    // moves on to the line before.
    trimmed.remove(statusEnd);
    trimmed = trimmed.trimmed();
    if (!trimmed.isEmpty())
      return trimmed + kEllipsis;
  }
  return std::nullopt;
}

void CreateOutput::consume(const QString &piece) {
  // A decoder may return nothing while it waits for the rest of a split character.
  if (piece.isEmpty())
    return;
  // The text is kept with its escape sequences and carriage returns, since only the copy in
  // lastStatusLine is stripped. Pieces of the two streams are joined in the order they are read.
  _text += piece;
  if (const std::optional<QString> status = lastStatusLine(piece); status && _onProgress)
    _onProgress(*status);
}

} // namespace detail

} // namespace tarnwick
