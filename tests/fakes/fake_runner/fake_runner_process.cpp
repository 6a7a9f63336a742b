/*
 * Writes the scenario to a file, launches the fake runner on it and takes the socket path from its
 * ready line. The record file named in the scenario is the way back: the fake appends what it
 * receives, and the lines are read from there.
 */
#include "tests/fakes/fake_runner/fake_runner_process.h"

#include "tests/support/test_support.h"

#include <QJsonDocument>

namespace tarnwick::test {

FakeRunnerProcess::FakeRunnerProcess(QJsonObject scenario)
    : _dir(testRoot() + QStringLiteral("/fr-XXXXXX")), _scenario(std::move(scenario)) {
  // A record path set by the caller wins; otherwise receivedLines() would have no file to read.
  if (!_scenario.contains(QStringLiteral("record")))
    _scenario.insert(QStringLiteral("record"), _dir.filePath(QStringLiteral("received.log")));
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeRunnerProcess::~FakeRunnerProcess() { _process.killGroup(); }

QString FakeRunnerProcess::program() { return QStringLiteral(FAKE_RUNNER_PROGRAM); }

QString FakeRunnerProcess::otherProgram() { return QStringLiteral(FAKE_RUNNER_OTHER_PROGRAM); }

bool FakeRunnerProcess::start() {
  const QString scenarioPath = _dir.filePath(QStringLiteral("scenario.json"));
  if (!writeFile(scenarioPath, QJsonDocument(_scenario).toJson()))
    return false;
  _process.start(_program, {QStringLiteral("runner"), QStringLiteral("start"),
                             QStringLiteral("--directory"), serverDir(),
                             QStringLiteral("--scenario"), scenarioPath});
  QByteArray out;
  // Output can arrive in pieces, so it is gathered until a full line is there; an early exit also
  // ends the wait. A scenario with "cliOutput" prints another first line, so start() answers false
  // for it.
  const bool ready = waitUntil([&] {
    out += _process.readAllStandardOutput();
    return out.contains('\n') || _process.state() == QProcess::NotRunning;
  });
  if (!ready || !out.startsWith("ready "))
    return false;
  // The prefix "ready " is 6 bytes: in "ready /t/s\n" the newline is at 10, leaving 4 bytes,
  // "/t/s".
  _socketPath = QString::fromUtf8(out.mid(6, out.indexOf('\n') - 6));
  return true;
}

bool FakeRunnerProcess::waitForExit(int msecs) {
  return waitUntil([&] { return _process.state() == QProcess::NotRunning; },
                   std::chrono::milliseconds(msecs));
}

QList<QByteArray> FakeRunnerProcess::receivedLines() const {
  QByteArray text = readFile(_scenario.value(QStringLiteral("record")).toString());
  QList<QByteArray> lines = text.split('\n');
  // Each record ends in a newline, so "a\nb\n" splits into "a", "b" and an empty last piece.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

} // namespace tarnwick::test
