/*
 * Runs the generated fakes as real processes and checks what a caller would see of them: exit
 * code, both output streams and the files they leave behind. The first test covers an SDK tree,
 * where flutter and dart share one pub get answer, and the second the handover from the fake
 * brevix to the fake runner. Each test works in its own temporary folder below testRoot().
 */
#include "tests/fakes/fake_tools/fake_tools.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Ran {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs with an empty environment: the fakes need nothing from outside.
Ran run(const QString &program, const QStringList &arguments, const QString &folder = QString()) {
  QProcess process;
  process.setProcessEnvironment(QProcessEnvironment());
  process.setWorkingDirectory(folder);
  process.start(program, arguments);
  // ASSERT_TRUE can't be used in a function that returns a value, so a timeout after 10 seconds is
  // recorded as a failure and the results are still read.
  EXPECT_TRUE(process.waitForFinished(10000));
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

TEST(FakeTools, FlutterAndDartFetchPackagesAsTold) {
  QTemporaryDir dir(testRoot() + "/ft-XXXXXX");
  FakeAnswer pubGet = FakeAnswer::printing("Resolving dependencies...\nGot dependencies!\n", 0);
  pubGet.packageConfig = R"({"configVersion": 2, "packages": []})";
  pubGet.argumentsFile = dir.filePath("args");
  const auto sdk = FakeFlutterSdk::create(dir.filePath("sdk"), {.pubGet = pubGet});
  ASSERT_TRUE(sdk);
  // The call runs in this folder, so it has to exist beforehand; the script itself adds only
  // .dart_tool.
  QDir().mkpath(dir.filePath("app"));

  const Ran flutter = run(sdk->flutter(), {"pub", "get", "--offline"}, dir.filePath("app"));
  EXPECT_EQ(flutter.exitCode, 0);
  EXPECT_EQ(flutter.out, "Resolving dependencies...\nGot dependencies!\n");
  EXPECT_EQ(readFile(dir.filePath("app/.dart_tool/package_config.json")), *pubGet.packageConfig);
  // `--offline` isn't part of the rule, yet the call matches and the extra argument is recorded
  // too.
  EXPECT_EQ(readFile(dir.filePath("args")), "pub\nget\n--offline\n");

  const Ran version = run(sdk->flutter(), {"--version", "--machine"});
  const QJsonObject machine = QJsonDocument::fromJson(version.out).object();
  EXPECT_EQ(machine.value("flutterRoot").toString(), sdk->root);
  EXPECT_EQ(machine.value("frameworkVersion").toString(), "3.27.1");

  const auto failing = FakeFlutterSdk::create(dir.filePath("bad"), {.pubGet = FakeAnswer::failing("no network\n", 69)});
  ASSERT_TRUE(failing);
  const Ran dart = run(failing->dart(), {"pub", "get"}, dir.filePath("app"));
  EXPECT_EQ(dart.exitCode, 69);
  EXPECT_EQ(dart.err, "no network\n");
  // No rule begins with `doctor`, so the fallback answers.
  EXPECT_EQ(run(failing->flutter(), {"doctor"}).exitCode, 64);
}

TEST(FakeTools, BrevixRunnerStartRunsTheFakeRunner) {
  QTemporaryDir dir(testRoot() + "/ft-XXXXXX");
  const QString scenario = dir.filePath("scenario.json");
  ASSERT_TRUE(writeFile(scenario, R"({"socket": "server"})"));
  ASSERT_TRUE(writeBrevix(dir.filePath("brevix"), FakeAnswer::printing("Brevix version: 2.1.0\n"), scenario));
  EXPECT_EQ(run(dir.filePath("brevix"), {"--version"}).out, "Brevix version: 2.1.0\n");

  // Not started through run(), which waits for the process to end, while here the output is read
  // as it arrives.
  QProcess runner;
  runner.setProcessEnvironment(QProcessEnvironment());
  runner.start(dir.filePath("brevix"), {"runner", "start", "--directory", dir.filePath("srv")});
  QByteArray out;
  ASSERT_TRUE(waitUntil([&] {
    // Output can come in pieces, so it is gathered until the first full line. The state check ends
    // the wait early when the process dies or never starts.
    out += runner.readAllStandardOutput();
    return out.contains('\n') || runner.state() == QProcess::NotRunning;
  }));
  EXPECT_TRUE(out.startsWith("ready " + dir.filePath("srv").toUtf8())) << out.toStdString();
  // The script was replaced through `exec`, so this reaches the runner itself and not a shell in
  // front of it.
  runner.kill();
  runner.waitForFinished(5000);
}
