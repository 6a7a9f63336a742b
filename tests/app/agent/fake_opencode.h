/*
 * Puts a link named `opencode` on PATH and names a JSON script in the environment, so that a test
 * decides how the started program behaves. A test calls setScript before the start and reads
 * report() after it. Script and report are fixed files under the test root, so two fakes alive at
 * once would share them.
 */
#pragma once

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace tarnwick::test {

// The fake agent on PATH as `opencode`, driven by a script file.
class FakeOpenCode {
public:
  FakeOpenCode() {
    const QString bin = testRoot() + QStringLiteral("/fake-opencode-bin");
    QDir().mkpath(bin);
    QFile::link(QStringLiteral(FAKE_OPENCODE_PROGRAM), bin + QStringLiteral("/opencode"));
    _path = std::make_unique<PathPrepend>(bin);
    _scriptGuard = std::make_unique<EnvGuard>("FAKE_OPENCODE_SCRIPT", scriptPath().toUtf8());
    setScript({});
  }

  static QString scriptPath() { return testRoot() + QStringLiteral("/fake-opencode.json"); }
  static QString reportPath() { return testRoot() + QStringLiteral("/fake-opencode-report.json"); }

  void setScript(QJsonObject script) {
    script.insert(QStringLiteral("report"), reportPath());
    // Old reports go first, so a test that waits for a non-empty report does not take the last
    // run's for the new one.
    QFile::remove(reportPath());
    QFile::remove(reportPath() + QStringLiteral(".child"));
    writeFile(scriptPath(), QJsonDocument(script).toJson());
  }

  // What the fake wrote at its start (empty until then).
  static QJsonObject report(const QString &suffix = {}) {
    return QJsonDocument::fromJson(readFile(reportPath() + suffix)).object();
  }

private:
  std::unique_ptr<PathPrepend> _path;
  std::unique_ptr<EnvGuard> _scriptGuard;
};

} // namespace tarnwick::test
