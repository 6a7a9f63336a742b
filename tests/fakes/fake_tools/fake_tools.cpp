/*
 * Builds shell scripts that stand in for command line tools, and lays out whole fake SDK trees
 * from them. A FakeTool collects rules in call order, and write() turns each into an `if` block
 * that ends in its own `exit` or `exec`, with the fallback as the last, unconditional part. Bytes
 * to print go into side files next to the script, so the shell never has to quote them.
 * FakeFlutterSdk::create() combines two such tools with a version file that the fake upgrade
 * rewrites, and pack() archives a relocatable tree of that kind.
 */
#include "tests/fakes/fake_tools/fake_tools.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace tarnwick::test {

namespace {

// One word for /bin/sh, whatever the text holds.
QByteArray shellQuoted(const QString &text) {
  QByteArray bytes = text.toUtf8();
  // A single quote can't be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  bytes.replace('\'', "'\\''");
  return '\'' + bytes + '\'';
}

// How the script names one of its side files.
QByteArray sideReference(const QString &side, bool relocatable) {
  if (!relocatable)
    return shellQuoted(side);
  // Only the file name is kept, as the folder is known when the script runs:
  // /tmp/sdk/bin/flutter.0.out becomes "$here"/'flutter.0.out'. `$here` stays outside the single
  // quotes so that the shell expands it.
  return "\"$here\"/" + shellQuoted(side.mid(side.lastIndexOf(QLatin1Char('/')) + 1));
}

// The commands of one answer; the printed bytes live in side files.
QByteArray answerBody(const FakeAnswer &answer, const QString &sidePrefix, bool relocatable, bool &ok) {
  // The order of the pieces is the order in which the script acts: the call is recorded first, so
  // the records exist even when the answer hangs or hands over to another program.
  QByteArray body;
  if (answer.pidFile)
    body += "echo $$ > " + shellQuoted(*answer.pidFile) + "\n";
  if (answer.argumentsFile)
    body += "printf '%s\\n' \"$@\" > " + shellQuoted(*answer.argumentsFile) + "\n";
  if (answer.environmentFile)
    body += "/usr/bin/env > " + shellQuoted(*answer.environmentFile) + "\n";
  if (answer.workingFolderFile)
    body += "/bin/pwd > " + shellQuoted(*answer.workingFolderFile) + "\n";
  // `exec` keeps the process id, so a pid written above is also the id of the program that takes
  // over. Nothing after `exec` could run, which is why output, script, hang and exit code have no
  // effect on such an answer.
  if (answer.execProgram) {
    for (const auto &[key, value] : answer.execEnvironment)
      body += "export " + key.toUtf8() + "=" + shellQuoted(value) + "\n";
    return body + "exec " + shellQuoted(*answer.execProgram) + " \"$@\"\n";
  }
  if (!answer.out.isEmpty()) {
    // `ok` is shared by all answers of one tool: after a first failed write the remaining side
    // files are skipped, and write() reports the failure.
    ok = ok && writeFile(sidePrefix + QStringLiteral(".out"), answer.out);
    body += "/bin/cat " + sideReference(sidePrefix + QStringLiteral(".out"), relocatable) + "\n";
  }
  if (!answer.err.isEmpty()) {
    ok = ok && writeFile(sidePrefix + QStringLiteral(".err"), answer.err);
    body += "/bin/cat " + sideReference(sidePrefix + QStringLiteral(".err"), relocatable) + " >&2\n";
  }
  if (answer.packageConfig) {
    ok = ok && writeFile(sidePrefix + QStringLiteral(".config"), *answer.packageConfig);
    // The target is relative, so it lands in the folder the caller runs the command in, not beside
    // the script.
    body += "/bin/mkdir -p .dart_tool && /bin/cat " + sideReference(sidePrefix + QStringLiteral(".config"), relocatable) +
            " > .dart_tool/package_config.json\n";
  }
  if (answer.script)
    body += *answer.script + "\n";
  if (answer.hang) {
    // The background sleep inherits the script's output streams, so a reader may wait for end of
    // file even after the script itself is gone. Without `hang` the flag has no effect.
    if (answer.grandchild)
      body += "/bin/sleep 1000 &\n";
    body += "/bin/sleep 1000\n";
  }
  // The explicit exit keeps a matched rule from running on into the rules below it. It also hides
  // the status of the commands above: a failing `script` doesn't change the exit code.
  return body + "exit " + QByteArray::number(answer.exitCode) + "\n";
}

// For {"pub", "get"} this gives [ $# -ge 2 ] && [ "$1" = 'pub' ] && [ "$2" = 'get' ], so further
// arguments such as --offline still match. An empty list matches every call.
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
  // FAKE_RUNNER_PROGRAM is a macro that must expand to a string literal, the path of the program
  // to run.
  FakeAnswer answer{.execProgram = QStringLiteral(FAKE_RUNNER_PROGRAM)};
  if (scenarioFile)
    answer.execEnvironment.emplace_back(QStringLiteral("FAKE_RUNNER_SCENARIO"), *scenarioFile);
  return answer;
}

// Rules are tried in the order they were added, so a longer rule has to come before a shorter one
// that it starts with: {"--version"} added first would also catch `--version --machine`.
FakeTool &FakeTool::on(QStringList leadingArguments, FakeAnswer answer) {
  _rules.emplace_back(std::move(leadingArguments), std::move(answer));
  return *this;
}

FakeTool &FakeTool::otherwise(FakeAnswer answer) {
  _fallback = std::move(answer);
  return *this;
}

FakeTool &FakeTool::relocatable() {
  _relocatable = true;
  return *this;
}

bool FakeTool::write() const {
  bool ok = true;
  QByteArray script = "#!/bin/sh\n";
  // A custom script may use `$here` even when the tool isn't relocatable, so one such answer is
  // enough to have it defined.
  bool needsHere = _relocatable || _fallback.script;
  for (const auto &rule : _rules)
    needsHere = needsHere || rule.second.script;
  if (needsHere)
    script += "here=$(/usr/bin/dirname \"$(/usr/bin/readlink -f \"$0\")\")\n";
  for (size_t i = 0; i < _rules.size(); ++i) {
    const auto &[leading, answer] = _rules[i];
    // The rule's index goes into the side file prefix (flutter.0.out, flutter.1.out), so answers
    // of one tool don't overwrite each other's files.
    script += "if " + ruleCondition(leading) + "; then\n" +
              answerBody(answer, _path + QStringLiteral(".") + QString::number(i), _relocatable, ok) + "fi\n";
  }
  script += answerBody(_fallback, _path + QStringLiteral(".otherwise"), _relocatable, ok);
  // The script is written last and only when all its side files are there, so a failure doesn't
  // leave a new script that refers to absent files.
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
  // The banner line ends in CRLF and the notice in a bare LF, so a reader has to find the JSON
  // between mixed line endings.
  return "Welcome! A new version of the manager is available.\r\n" + json +
         "\nRun `manager upgrade` to update.\n";
}

bool writeFlutterLauncher(const QString &path, FakeAnswer versionMachine) {
  return FakeTool(path).on({QStringLiteral("--version"), QStringLiteral("--machine")}, std::move(versionMachine)).write();
}

bool writeWrapperShim(const QString &folder, FlutterWrapper wrapper) {
  return FakeTool(QDir(folder).filePath(command(wrapper))).write();
}

bool writeBrevix(const QString &path, FakeAnswer version, std::optional<QString> runnerScenario,
                 std::optional<FakeAnswer> create, std::optional<FakeAnswer> cloudLaunch) {
  FakeTool tool(path);
  // `create` and `cloud launch` get a rule only when an answer is given; otherwise these calls end
  // in the fallback with exit code 64.
  tool.on({QStringLiteral("--version")}, std::move(version))
      .on({QStringLiteral("runner"), QStringLiteral("start")}, FakeAnswer::runner(std::move(runnerScenario)));
  if (create)
    tool.on({QStringLiteral("create")}, std::move(*create));
  if (cloudLaunch)
    tool.on({QStringLiteral("cloud"), QStringLiteral("launch")}, std::move(*cloudLaunch));
  return tool.write();
}

bool writeVersionTool(const QString &path, FakeAnswer version) {
  return FakeTool(path).on({QStringLiteral("--version")}, std::move(version)).write();
}

namespace {

QByteArray versionFileJson(const std::optional<QString> &version, const QString &channel) {
  QJsonObject object{{"channel", channel}, {"dartSdkVersion", "3.6.0"}, {"frameworkRevision", "0000000"}};
  if (version)
    object.insert(QStringLiteral("frameworkVersion"), *version);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Only on success: the answer's own exit code decides.
FakeAnswer onSuccess(FakeAnswer answer, const QByteArray &commands) {
  // The commands are joined straight onto an existing script, which therefore has to end in a
  // newline or another separator. A failing answer is returned unchanged and so has no side
  // effects.
  if (answer.exitCode == 0)
    answer.script = answer.script.value_or(QByteArray()) + commands;
  return answer;
}

// `:-` treats an empty XDG_STATE_HOME like an unset one. The line ends in a newline so that
// commands can be appended directly; install and uninstall share it and thus agree on the folder.
const QByteArray kDartInstallBin = "bin=\"${XDG_STATE_HOME:-$HOME/.local/state}/Dart/install/bin\"\n";

} // namespace

FakeAnswer brevixCreate(FakeAnswer answer, std::optional<QByteArray> serverPubspec) {
  // `$2` is the word after `create`: for `create shop` this makes shop/CLAUDE.md and
  // shop/shop_server/pubspec.yaml. "$2_server" needs no braces, since a positional parameter
  // written without them is a single digit.
  QByteArray made = "/bin/mkdir -p \"$2\" && : > \"$2/CLAUDE.md\"\n";
  if (serverPubspec)
    made += "/bin/mkdir -p \"$2/$2_server\" && /usr/bin/printf '%s' " + shellQuoted(QString::fromUtf8(*serverPubspec)) +
            " > \"$2/$2_server/pubspec.yaml\"\n";
  return onSuccess(std::move(answer), made);
}

std::optional<FakeFlutterSdk> FakeFlutterSdk::create(const QString &root, FakeFlutterSdkOptions options) {
  FakeFlutterSdk sdk{QDir::cleanPath(root)};
  const QStringList pubGet{QStringLiteral("pub"), QStringLiteral("get")};
  FakeAnswer machine =
      FakeAnswer::printing(machineVersionJson(sdk.root, options.version.value_or(QString()), options.channel));
  if (options.relocatable) {
    // The root it runs from, whereever the tree went.
    QByteArray json = machineVersionJson(QStringLiteral("@ROOT@"), options.version.value_or(QString()), options.channel);
    // Both halves of the JSON end up inside single quotes in the script. Escaping comes before the
    // search for the placeholder, so the offset found is valid for the escaped text.
    json.replace('\'', "'\\''");
    const qsizetype at = json.indexOf("@ROOT@");
    // `$here` is the bin folder, so its parent is the root: /x/flutter/bin gives /x/flutter. The 6
    // is the length of "@ROOT@", and the text goes in as printf arguments, so a percent sign in it
    // is harmless.
    machine = FakeAnswer{.script = "root=$(cd \"$here/..\" && pwd -P)\nprintf '%s%s%s\\n' '" + json.left(at) +
                                   "' \"$root\" '" + json.mid(at + 6) + "'"};
  }
  QByteArray upgraded;
  if (options.upgradeTo) {
    QByteArray text = versionFileJson(*options.upgradeTo, options.channel);
    text.replace('\'', "'\\''");
    // `$here/cache/flutter.version.json` is the file versionFile() names. Only that file changes
    // on upgrade; `--version --machine` goes on answering the version the tree was created with.
    upgraded = "printf '%s\\n' '" + text + "' > \"$here/cache/flutter.version.json\"";
  }
  FakeTool flutter(sdk.flutter());
  flutter.on({QStringLiteral("--version"), QStringLiteral("--machine")}, machine)
      .on(pubGet, options.pubGet)
      .on({QStringLiteral("precache"), QStringLiteral("--web")}, options.precache)
      .on({QStringLiteral("upgrade")}, onSuccess(options.upgrade, upgraded));
  if (options.relocatable)
    flutter.relocatable();
  bool ok = QDir().mkpath(sdk.root + QStringLiteral("/packages/flutter_tools")) && flutter.write();
  if (options.dart) {
    FakeTool dart(sdk.dart());
    dart.on({QStringLiteral("--version")}, FakeAnswer::printing("Dart SDK version: 3.6.0 (stable)\n"))
        .on(pubGet, options.pubGet)
        .on({QStringLiteral("install")},
            onSuccess(options.dartInstall,
                      kDartInstallBin + "version=\"${2#brevix_cli@}\"\n/bin/mkdir -p \"$bin\" && "
                                        "printf '#!/bin/sh\\necho \"Brevix version: %s\"\\n' \"$version\" > "
                                        "\"$bin/brevix\" && /bin/chmod +x \"$bin/brevix\""))
        .on({QStringLiteral("uninstall")}, onSuccess(options.dartUninstall, kDartInstallBin + "/bin/rm -f \"$bin/brevix\""));
    if (options.relocatable)
      dart.relocatable();
    ok = ok && dart.write();
  }
  if (options.versionFile)
    ok = ok && writeFile(sdk.versionFile(), options.versionFileText ? *options.versionFileText
                                                                    : versionFileJson(options.version, options.channel));
  // Whatever was written before the failure stays on disk.
  if (!ok)
    return std::nullopt;
  return sdk;
}

bool FakeFlutterSdk::pack(const QString &archive, FakeFlutterSdkOptions options) {
  options.relocatable = true;
  const QString source = archive + QStringLiteral(".tree");
  // A tree left by an earlier call would otherwise add its stale files to the new archive.
  QDir(source).removeRecursively();
  if (!create(source + QStringLiteral("/flutter"), std::move(options)))
    return false;
  // zip adds to an archive that already exists, so the old one has to go first.
  QFile::remove(archive);
  QProcess packer;
  // Packing from inside the tree makes the entries start with "flutter/". The archive path must be
  // absolute, because the packer would resolve a relative one against this folder.
  packer.setWorkingDirectory(source);
  if (archive.endsWith(QStringLiteral(".tar.xz")))
    packer.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-cJf"), archive, QStringLiteral("flutter")});
  else
    packer.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-qry"), archive, QStringLiteral("flutter")});
  return packer.waitForFinished(60000) && packer.exitStatus() == QProcess::NormalExit && packer.exitCode() == 0;
}

QString FakeFlutterSdk::flutter() const { return root + QStringLiteral("/bin/flutter"); }
QString FakeFlutterSdk::dart() const { return root + QStringLiteral("/bin/cache/dart-sdk/bin/dart"); }
QString FakeFlutterSdk::versionFile() const { return root + QStringLiteral("/bin/cache/flutter.version.json"); }

bool FakeFlutterSdk::linkInto(const QString &bin) const {
  // QFile::link doesn't replace an existing name, so linking into the same folder twice answers
  // false.
  return QFile::link(flutter(), bin + QStringLiteral("/flutter")) && QFile::link(dart(), bin + QStringLiteral("/dart"));
}

QByteArray fakeFrameworkPackageConfig(const QString &root) {
  QDir().mkpath(root + QStringLiteral("/lib"));
  writeFile(root + QStringLiteral("/lib/brevix.dart"), "library brevix;\n");
  const QJsonObject brevix{{"name", "brevix"}, {"rootUri", "file://" + root}, {"packageUri", "lib/"}};
  return QJsonDocument(QJsonObject{{"configVersion", 2}, {"packages", QJsonArray{brevix}}})
      .toJson(QJsonDocument::Compact);
}

} // namespace tarnwick::test
