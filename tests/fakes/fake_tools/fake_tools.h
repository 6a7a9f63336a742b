#pragma once

// Stand-ins for the developer tools the studio runs: executable /bin/sh
// scripts that call nothing but absolute paths (probes give commands tiny
// environments, so a fake carries its behaviour in itself), and fake Flutter
// SDK trees.

#include "app/toolchain/tool_status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::test {

// How a fake command answers one call.
struct FakeAnswer {
  QByteArray out; // standard output, byte for byte
  QByteArray err; // standard error
  int exitCode = 0;
  // Never ends by itself; with `grandchild` it first starts a child that
  // holds the output open.
  bool hang = false;
  bool grandchild = false;
  // Written before anything else: the script's pid, which is also its
  // process group when the caller started it in a session of its own.
  std::optional<QString> pidFile;
  // Its arguments (one a line) and its environment (`env` lines) go here.
  std::optional<QString> argumentsFile;
  std::optional<QString> environmentFile;
  // Its working folder goes here.
  std::optional<QString> workingFolderFile;
  // Written to ./.dart_tool/package_config.json (pub get).
  std::optional<QByteArray> packageConfig;
  // Replaces the script with this program and all arguments, with these
  // variables added.
  std::optional<QString> execProgram;
  std::vector<std::pair<QString, QString>> execEnvironment;
  // Shell commands run after the output is printed and before the exit;
  // `$here` is the folder of the script's real file.
  std::optional<QByteArray> script;

  static FakeAnswer printing(QByteArray out, int exitCode = 0);
  static FakeAnswer failing(QByteArray err = "failed\n", int exitCode = 1);
  static FakeAnswer hanging(bool grandchild = false);
  // Runs the fake runner with the call's arguments, on `scenarioFile`.
  static FakeAnswer runner(std::optional<QString> scenarioFile = std::nullopt);
};

// A fake command: each call is answered by the first rule whose arguments
// begin with the rule's, else by the fallback (exit 64, nothing printed).
class FakeTool {
public:
  explicit FakeTool(QString path) : _path(std::move(path)) {}

  FakeTool &on(QStringList leadingArguments, FakeAnswer answer);
  FakeTool &otherwise(FakeAnswer answer);
  // Finds its side files beside its real file, so its folder can be moved
  // (or packed into an archive).
  FakeTool &relocatable();
  // Writes the script (and its side files); answers success.
  bool write() const;
  const QString &path() const { return _path; }

private:
  QString _path;
  std::vector<std::pair<QStringList, FakeAnswer>> _rules;
  FakeAnswer _fallback{.exitCode = 64};
  bool _relocatable = false;
};

// The JSON of `flutter --version --machine` for an SDK.
QByteArray machineVersionJson(const QString &flutterRoot, const QString &version = QStringLiteral("3.27.1"),
                              const QString &channel = QStringLiteral("stable"));
// The same, spread over several lines between a banner and a trailing
// notice, as launchers and version managers print it.
QByteArray bannered(const QByteArray &json);

// `flutter` launchers and version-manager shims.
bool writeFlutterLauncher(const QString &path, FakeAnswer versionMachine);
// An `fvm` or `puro` command in `folder` (it answers nothing).
bool writeWrapperShim(const QString &folder, FlutterWrapper wrapper);
// `brevix` answering --version, and `runner start` with the fake runner.
bool writeBrevix(const QString &path, FakeAnswer version,
                 std::optional<QString> runnerScenario = std::nullopt,
                 std::optional<FakeAnswer> create = std::nullopt,
                 std::optional<FakeAnswer> cloudLaunch = std::nullopt);
// How `brevix create <name> ...` answers: `answer`, and when that succeeds
// the project folder <name> in the working folder, holding
// <name>_server/pubspec.yaml with `serverPubspec` (no server folder when
// none) and CLAUDE.md.
FakeAnswer brevixCreate(FakeAnswer answer, std::optional<QByteArray> serverPubspec);
// `git` (or any tool) answering --version.
bool writeVersionTool(const QString &path, FakeAnswer version);

struct FakeFlutterSdkOptions {
  // bin/cache/flutter.version.json with these values (no frameworkVersion
  // key when none); `versionFileText` replaces it with raw text, and
  // `versionFile` false leaves it out.
  std::optional<QString> version = QStringLiteral("3.27.1");
  QString channel = QStringLiteral("stable");
  std::optional<QByteArray> versionFileText;
  bool versionFile = true;
  // bin/cache/dart-sdk/bin/dart
  bool dart = true;
  // How `flutter pub get` and `dart pub get` answer.
  FakeAnswer pubGet = FakeAnswer::printing("Resolving dependencies...\nGot dependencies!\n");
  // How `flutter precache --web` answers.
  FakeAnswer precache = FakeAnswer::printing("Downloading Web SDK...\n");
  // How `flutter upgrade` answers; with `upgradeTo` a successful one then
  // names that version in bin/cache/flutter.version.json.
  FakeAnswer upgrade = FakeAnswer::printing("Flutter is already up to date on channel stable\n");
  std::optional<QString> upgradeTo;
  // How `dart install` and `dart uninstall` answer. A successful install of
  // "brevix_cli@<version>" writes the launcher `brevix` (printing
  // "Brevix version: <version>") into the dart-install bin folder
  // (XDG_STATE_HOME, else HOME/.local/state, then Dart/install/bin); a
  // successful uninstall removes it.
  FakeAnswer dartInstall = FakeAnswer::printing("Installed brevix_cli.\n");
  FakeAnswer dartUninstall = FakeAnswer::printing("Uninstalled brevix_cli.\n");
  // The scripts find their side files beside themselves and print the root
  // they run from, so the tree can be moved.
  bool relocatable = false;
};

// A fake SDK tree: bin/flutter (answering `--version --machine` and
// `pub get`), packages/flutter_tools, and what the options add.
struct FakeFlutterSdk {
  QString root;

  static std::optional<FakeFlutterSdk> create(const QString &root, FakeFlutterSdkOptions options = {});
  // A relocatable SDK packed as `archive` (.tar.xz, else .zip) holding the
  // folder "flutter"; the tree it was packed from stays beside the archive.
  static bool pack(const QString &archive, FakeFlutterSdkOptions options = {});
  QString flutter() const;
  QString dart() const;
  QString versionFile() const;
  // flutter and dart as links in `bin`.
  bool linkInto(const QString &bin) const;
};

// The Brevix framework as a package at `root` (its lib/brevix.dart), and the
// package list (.dart_tool/package_config.json) that a pub get resolving it
// writes.
QByteArray fakeFrameworkPackageConfig(const QString &root);

} // namespace tarnwick::test
