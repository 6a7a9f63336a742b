#pragma once

#include "tests/support/group_process.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// Runs the fake runner on a scenario, in a server folder of its own under
// the test root; socket paths stay short. Its process group ends with the
// object.
class FakeRunnerProcess {
public:
  explicit FakeRunnerProcess(QJsonObject scenario = {});
  ~FakeRunnerProcess();
  FakeRunnerProcess(const FakeRunnerProcess &) = delete;
  FakeRunnerProcess &operator=(const FakeRunnerProcess &) = delete;

  // Starts it and waits until it listens; answers success.
  bool start();
  bool waitForExit(int msecs = 10000);

  // The fake as an executable named like the real runner.
  static QString program();
  // The same fake as an executable of another name.
  static QString otherProgram();
  // Runs the fake through another path to it (a link named like the real
  // runner), for checks that look at the program's name.
  void setProgram(QString path) { _program = std::move(path); }
  QString serverDir() const { return _dir.filePath(QStringLiteral("srv")); }
  QString socketPath() const { return _socketPath; }
  // Every line the fake received so far.
  QList<QByteArray> receivedLines() const;
  QProcess &process() { return _process; }

private:
  QTemporaryDir _dir;
  QJsonObject _scenario;
  GroupProcess _process;
  QString _program = program();
  QString _socketPath;
};

} // namespace tarnwick::test
