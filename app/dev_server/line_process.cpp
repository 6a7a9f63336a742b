/*
 * Wraps one QProcess and turns its signals into two results that can be awaited, one for the start
 * and one for the end. Output gathers in a separate buffer for each stream and is handed to onLine
 * a line at a time. Call start before awaiting finished, which is settled only by a failed start
 * or by the end of the process.
 */
#include "app/dev_server/line_process.h"

#include <stdexcept>

namespace tarnwick {

LineProcess::LineProcess(QObject *parent) : QObject(parent) {
  connect(&_process, &QProcess::readyReadStandardOutput, this,
          [this] { drain(QProcess::StandardOutput, _pendingOut, false); });
  connect(&_process, &QProcess::readyReadStandardError, this,
          [this] { drain(QProcess::StandardError, _pendingErr, false); });
  connect(&_process, &QProcess::started, this, [this] { _started.settle(std::optional<QString>()); });
  // QProcess emits no finished signal after a failed start, so both results are settled here;
  // otherwise a caller awaiting finished() would wait forever.
  connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      _started.settle(std::optional<QString>(_process.errorString()));
      _finished.settle(std::optional<int>());
    }
  });
  // QProcess reports the end only after it has read both pipes to their end.
  connect(&_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    // Drained before the result is settled, so a last line without a newline reaches onLine first.
    drain(QProcess::StandardOutput, _pendingOut, true);
    drain(QProcess::StandardError, _pendingErr, true);
    _finished.settle(status == QProcess::NormalExit ? std::optional<int>(code) : std::nullopt);
  });
}

LineProcess::~LineProcess() {
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(1000);
  }
}

QCoro::Task<void> LineProcess::start(ToolCommand command, QProcessEnvironment environment,
                                     QString workingDirectory) {
  _process.setProcessEnvironment(environment);
  _process.setWorkingDirectory(workingDirectory);
  _process.setProgram(command.executable);
  _process.setArguments(command.arguments);
  _process.start(QIODevice::ReadOnly);
  const std::optional<QString> error = co_await _started;
  if (error)
    throw std::runtime_error(error->toStdString());
}

QCoro::Task<std::optional<int>> LineProcess::finished() { co_return co_await _finished; }

void LineProcess::terminate() {
  if (_process.state() != QProcess::NotRunning)
    _process.terminate();
}

void LineProcess::release(LineProcess *process) {
  if (!process)
    return;
  // The callback may refer to the owner that is letting go, and a remaining parent would delete
  // this object and so kill the process.
  process->onLine = nullptr;
  process->setParent(nullptr);
  // A process that has already ended will not emit finished again, so deletion is scheduled
  // directly.
  if (process->_process.state() == QProcess::NotRunning) {
    process->deleteLater();
    return;
  }
  connect(&process->_process, &QProcess::finished, process, &QObject::deleteLater);
}

void LineProcess::drain(QProcess::ProcessChannel channel, QByteArray &pending, bool atEnd) {
  _process.setReadChannel(channel);
  pending += _process.readAll();
  qsizetype start = 0;
  // With "a\r\nb\nc" pending, this delivers "a" and "b" and keeps "c" for the next read or the
  // end. Decoding whole lines keeps a UTF-8 character split between two reads intact.
  for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
    QByteArray line = pending.mid(start, end - start);
    if (line.endsWith('\r'))
      line.chop(1);
    if (onLine)
      onLine(QString::fromUtf8(line));
  }
  pending.remove(0, start);
  if (atEnd && !pending.isEmpty()) {
    if (onLine)
      onLine(QString::fromUtf8(pending));
    pending.clear();
  }
}

} // namespace tarnwick

#include "moc_line_process.cpp"
