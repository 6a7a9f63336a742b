#include "tests/fakes/fake_tools/fake_tools.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick::test {

namespace {

// One word for /bin/sh, whatever the text holds.
QByteArray shellQuoted(const QString &text) {
  QByteArray bytes = text.toUtf8();
  bytes.replace('\'', "'\\''");
  return '\'' + bytes + '\'';
}

// The commands of one answer; the printed bytes live in side files.
QByteArray answerBody(const FakeAnswer &answer, const QString &sidePrefix, bool &ok) {
  QByteArray body;
  if (answer.pidFile)
    body += "echo $$ > " + shellQuoted(*answer.pidFile) + "\n";
  if (answer.argumentsFile)
    body += "printf '%s\\n' \"$@\" > " + shellQuoted(*answer.argumentsFile) + "\n";
  if (answer.environmentFile)
    body += "/usr/bin/env > " + shellQuoted(*answer.environmentFile) + "\n";
  if (answer.execProgram) {
    for (const auto &[key, value] : answer.execEnvironment)
      body += "export " + key.toUtf8() + "=" + shellQuoted(value) + "\n";
    return body + "exec " + shellQuoted(*answer.execProgram) + " \"$@\"\n";
  }
  if (!answer.out.isEmpty()) {
    ok = ok && writeFile(sidePrefix + QStringLiteral(".out"), answer.out);
    body += "/bin/cat " + shellQuoted(sidePrefix + QStringLiteral(".out")) + "\n";
  }
  if (!answer.err.isEmpty()) {
    ok = ok && writeFile(sidePrefix + QStringLiteral(".err"), answer.err);
    body += "/bin/cat " + shellQuoted(sidePrefix + QStringLiteral(".err")) + " >&2\n";
  }
  if (answer.packageConfig) {
    ok = ok && writeFile(sidePrefix + QStringLiteral(".config"), *answer.packageConfig);
    body += "/bin/mkdir -p .dart_tool && /bin/cat " + shellQuoted(sidePrefix + QStringLiteral(".config")) +
            " > .dart_tool/package_config.json\n";
  }
  if (answer.hang) {
    if (answer.grandchild)
      body += "/bin/sleep 1000 &\n";
    body += "/bin/sleep 1000\n";
  }
  return body + "exit " + QByteArray::number(answer.exitCode) + "\n";
}

QByteArray ruleCondition(const QStringList &leading) {
  QByteArray condition = "[ $# -ge " + QByteArray::number(leading.size()) + " ]";
  for (qsizetype i = 0; i < leading.size(); ++i)
    condition += " && [ \"$" + QByteArray::number(i + 1) + "\" = " + shellQuoted(leading[i]) + " ]";
  return condition;
}

} // namespace

FakeAnswer FakeAnswer::printing(QByteArray out, int exitCode) {
  return FakeAnswer{.out = std::move(out), .exitCode = exitCode};
}

FakeAnswer FakeAnswer::failing(QByteArray err, int exitCode) {
  return FakeAnswer{.err = std::move(err), .exitCode = exitCode};
}

FakeAnswer FakeAnswer::hanging(bool grandchild) { return FakeAnswer{.hang = true, .grandchild = grandchild}; }

FakeAnswer FakeAnswer::runner(std::optional<QString> scenarioFile) {
  FakeAnswer answer{.execProgram = QStringLiteral(FAKE_RUNNER_PROGRAM)};
  if (scenarioFile)
    answer.execEnvironment.emplace_back(QStringLiteral("FAKE_RUNNER_SCENARIO"), *scenarioFile);
  return answer;
}

FakeTool &FakeTool::on(QStringList leadingArguments, FakeAnswer answer) {
  _rules.emplace_back(std::move(leadingArguments), std::move(answer));
  return *this;
}

FakeTool &FakeTool::otherwise(FakeAnswer answer) {
  _fallback = std::move(answer);
  return *this;
}

bool FakeTool::write() const {
  bool ok = true;
  QByteArray script = "#!/bin/sh\n";
  for (size_t i = 0; i < _rules.size(); ++i) {
    const auto &[leading, answer] = _rules[i];
    script += "if " + ruleCondition(leading) + "; then\n" +
              answerBody(answer, _path + QStringLiteral(".") + QString::number(i), ok) + "fi\n";
  }
  script += answerBody(_fallback, _path + QStringLiteral(".otherwise"), ok);
  return ok && writeScript(_path, script);
}

QByteArray machineVersionJson(const QString &flutterRoot, const QString &version, const QString &channel) {
  const QJsonObject object{{"frameworkVersion", version},
                           {"channel", channel},
                           {"repositoryUrl", "https://example.invalid/flutter.git"},
                           {"flutterRoot", flutterRoot},
                           {"dartSdkVersion", "3.6.0"}};
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray bannered(const QByteArray &json) {
  return "Welcome! A new version of the manager is available.\r\n" + json +
         "\nRun `manager upgrade` to update.\n";
}

bool writeFlutterLauncher(const QString &path, FakeAnswer versionMachine) {
  return FakeTool(path).on({QStringLiteral("--version"), QStringLiteral("--machine")}, std::move(versionMachine)).write();
}

bool writeWrapperShim(const QString &folder, FlutterWrapper wrapper) {
  return FakeTool(QDir(folder).filePath(command(wrapper))).write();
}

bool writeBrevix(const QString &path, FakeAnswer version, std::optional<QString> runnerScenario) {
  return FakeTool(path)
      .on({QStringLiteral("--version")}, std::move(version))
      .on({QStringLiteral("runner"), QStringLiteral("start")}, FakeAnswer::runner(std::move(runnerScenario)))
      .write();
}

bool writeVersionTool(const QString &path, FakeAnswer version) {
  return FakeTool(path).on({QStringLiteral("--version")}, std::move(version)).write();
}

std::optional<FakeFlutterSdk> FakeFlutterSdk::create(const QString &root, FakeFlutterSdkOptions options) {
  FakeFlutterSdk sdk{QDir::cleanPath(root)};
  const QStringList pubGet{QStringLiteral("pub"), QStringLiteral("get")};
  bool ok = QDir().mkpath(sdk.root + QStringLiteral("/packages/flutter_tools")) &&
            FakeTool(sdk.flutter())
                .on({QStringLiteral("--version"), QStringLiteral("--machine")},
                    FakeAnswer::printing(machineVersionJson(sdk.root, options.version.value_or(QString()),
                                                            options.channel)))
                .on(pubGet, options.pubGet)
                .write();
  if (options.dart)
    ok = ok && FakeTool(sdk.dart())
                   .on({QStringLiteral("--version")}, FakeAnswer::printing("Dart SDK version: 3.6.0 (stable)\n"))
                   .on(pubGet, options.pubGet)
                   .write();
  if (options.versionFile) {
    QByteArray text;
    if (options.versionFileText) {
      text = *options.versionFileText;
    } else {
      QJsonObject object{{"channel", options.channel}, {"dartSdkVersion", "3.6.0"}, {"frameworkRevision", "0000000"}};
      if (options.version)
        object.insert(QStringLiteral("frameworkVersion"), *options.version);
      text = QJsonDocument(object).toJson();
    }
    ok = ok && writeFile(sdk.versionFile(), text);
  }
  if (!ok)
    return std::nullopt;
  return sdk;
}

QString FakeFlutterSdk::flutter() const { return root + QStringLiteral("/bin/flutter"); }
QString FakeFlutterSdk::dart() const { return root + QStringLiteral("/bin/cache/dart-sdk/bin/dart"); }
QString FakeFlutterSdk::versionFile() const { return root + QStringLiteral("/bin/cache/flutter.version.json"); }

} // namespace tarnwick::test
