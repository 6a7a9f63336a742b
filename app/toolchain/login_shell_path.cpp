/*
 * Finds the PATH that a newly opened terminal would have. On Windows it reads the stored value;
 * elsewhere it starts the user's shell as an interactive login shell and has it print PATH between
 * two markers, because start-up files may print text of their own. Output, process end, failure to
 * start and the timer all settle one shared result, and the coroutine then ends the shell's
 * process group before it answers.
 */
#include "app/toolchain/login_shell_path.h"

#include "core/async/async.h"

#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

const QString kMarker = QStringLiteral("__TARNWICK_PATH__");
// Start-up files that print without end must not grow the buffer without end.
constexpr qsizetype kMaxBuffer = 1 << 20;

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString printScript(const PathContext &path, const QString &shell) {
  // In fish PATH is a list, so it is joined with colons there; other shells expand ${PATH} inside
  // double quotes.
  const QString value = path.basename(shell) == QLatin1String("fish") ? QStringLiteral("(string join : $PATH)")
                                                                       : quoted(QStringLiteral("${PATH}"));
  return QStringLiteral("printf %s%s%s ") + quoted(kMarker) + QLatin1Char(' ') + value + QLatin1Char(' ') +
         quoted(kMarker);
}

std::optional<QString> storedWindowsPath(WindowsSystem *windows) {
  try {
    if (windows)
      return registryPath(*windows);
    const auto own = makeWindowsSystem();
    return registryPath(*own);
  } catch (...) {
    // A registry failure becomes none, the same answer as a shell that could not be asked.
    return std::nullopt;
  }
}

} // namespace

namespace detail {

void startInOwnSession(QProcess &process) {
#ifdef Q_OS_UNIX
  // Runs in the child between fork and exec. setsid makes the child a group leader, so its pid is
  // also the group id that killProcessGroup needs.
  process.setChildProcessModifier([] { ::setsid(); });
#else
  Q_UNUSED(process);
#endif
}

void killProcessGroup(qint64 pid) {
#ifdef Q_OS_UNIX
  // Never a group of ours or of the system: -1 or -0 would reach far more.
  if (pid <= 1 || pid == qint64(::getpgrp()) || pid == qint64(::getpid()))
    return;
  ::kill(-pid_t(pid), SIGKILL);
#else
  Q_UNUSED(pid);
#endif
}

} // namespace detail

std::optional<QString> extractMarkedPath(const QString &text) {
  const qsizetype first = text.indexOf(kMarker);
  if (first < 0)
    return std::nullopt;
  const qsizetype start = first + kMarker.size();
  const qsizetype second = text.indexOf(kMarker, start);
  if (second < 0)
    return std::nullopt;
  // In "hi__TARNWICK_PATH__/bin__TARNWICK_PATH__" the first marker is at 2 and is 17 long, so the
  // text from 19 up to the second marker gives /bin.
  const QString path = text.mid(start, second - start).trimmed();
  if (path.isEmpty())
    return std::nullopt;
  return path;
}

QCoro::Task<std::optional<QString>> captureLoginShellPath(LoginShellOptions options) {
  const HostPlatform host = options.host.value_or(currentHost());
  if (host.isWindows())
    co_return storedWindowsPath(options.windows);

  const Environment environment = Environment::system(false);
  const QString shell =
      options.shellOverride.value_or(environment.get(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh")));
  Environment childEnvironment = environment;
  // Lets a start-up file tell that it runs for this probe.
  childEnvironment.set(QStringLiteral("TARNWICK_SHELL_PROBE"), QStringLiteral("1"));

  auto *process = new QProcess();
  process->setProgram(shell);
  process->setArguments({QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                         printScript(host.path(), shell)});
  process->setWorkingDirectory(environment.value(QStringLiteral("HOME")));
  process->setProcessEnvironment(childEnvironment.toProcessEnvironment());
  process->setStandardErrorFile(QProcess::nullDevice());
  detail::startInOwnSession(*process);

  OneShot<std::optional<QString>> result;
  auto buffer = std::make_shared<QString>();
  // One decoder serves all chunks, so a UTF-8 character split between two reads is still put
  // together.
  auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
  auto readChunk = [process, buffer, decoder] {
    const QByteArray bytes = process->readAllStandardOutput();
    // The bytes were read above in any case, so a full buffer drops further output but the pipe
    // keeps draining and the shell does not block on it.
    if (buffer->size() < kMaxBuffer)
      buffer->append(decoder->decode(bytes));
  };
  QObject context;
  QObject::connect(process, &QProcess::readyReadStandardOutput, &context, [=] {
    readChunk();
    if (auto path = extractMarkedPath(*buffer))
      result.settle(std::move(path));
  });
  QObject::connect(process, &QProcess::finished, &context, [=] {
    readChunk();
    result.settle(extractMarkedPath(*buffer));
  });
  QObject::connect(process, &QProcess::errorOccurred, &context, [=](QProcess::ProcessError error) {
    // A crash is left to finished, which QProcess emits for it too; after FailedToStart no
    // finished signal follows.
    if (error == QProcess::FailedToStart || error == QProcess::ReadError)
      result.settle(std::nullopt);
  });
  DeadlineTimer timer;
  QObject::connect(&timer, &DeadlineTimer::expired, &context, [=] { result.settle(std::nullopt); });
  timer.start(options.timeout);

  process->start();
  // Kept now because QProcess reports 0 once the process has ended, while children of the shell
  // may still be running in its group.
  const qint64 pid = process->processId();
  // With its input closed, a start-up file that reads from standard input gets end of file instead
  // of waiting.
  if (process->state() != QProcess::NotRunning)
    process->closeWriteChannel();
  std::optional<QString> answer = co_await result;

  // The handlers go first, so that the kill below cannot reach them through finished.
  QObject::disconnect(process, nullptr, &context, nullptr);
  timer.stop();
  detail::killProcessGroup(pid);
  // Waits up to five seconds for the killed shell to be reaped before the QProcess is handed to
  // deleteLater.
  if (process->state() != QProcess::NotRunning) {
    QCoro::Task<bool> ended = waitForSignal(process, &QProcess::finished, std::chrono::seconds(5));
    co_await ended;
  }
  process->deleteLater();
  co_return answer;
}

} // namespace tarnwick
