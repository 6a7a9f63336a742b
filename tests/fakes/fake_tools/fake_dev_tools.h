#pragma once

// A folder of fake `flutter`, `dart` and `brevix` tools for the tests of the
// development server and the screens over it, as small shell scripts in a
// folder of the test's private root, and a toolchain over them (FakeTool,
// fake_tools.h, is one scripted tool of the probes' tests). Users link
// tarnwick_fake_runner and tarnwick_fake_process.
//
// `flutter`/`dart` `pub get` appends "<tool> <folder>" to the record, prints
// a line on each stream, waits while the package folder holds ".hang" and
// no ".release", and exits with the code in ".exit" (else 0).
//
// `brevix runner start --directory <dir>` writes its own pid to
// "launch.pid", prints the lines of "brevix-print" (if any), exits with the
// code in "brevix-exit" when there is one, and otherwise runs the fake
// runner (through a link named `brevix`) on "scenario.json" in the
// background and, once it is ready, prints "(pid N)" for it, writes N to
// "runner.pid" and waits. The runner's pid also goes to "runner-child.pid"
// at once, so a test that ends before the runner is ready still finds it.

#include "app/toolchain/tool_status.h"

#include "tests/fakes/fake_process/stand_in.h"
#include "tests/fakes/fake_runner/fake_runner_process.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarnwick::test {

struct FakeTools {
  QString bin;

  QString path(const QString &name) const { return bin + "/" + name; }
  QStringList fetches() const {
    QStringList lines = QString::fromUtf8(readFile(path("fetches"))).split('\n', Qt::SkipEmptyParts);
    return lines;
  }
  void setScenario(const QJsonObject &scenario) const {
    writeFile(path("scenario.json"), QJsonDocument(scenario).toJson());
  }
  qint64 pidIn(const QString &name) const { return readFile(path(name)).trimmed().toLongLong(); }

  Toolchain toolchain(bool withFlutter = true) const {
    auto spec = [](ToolId id) { return ToolSpec{id, displayName(id), *VersionRange::tryParse("*"), {}}; };
    auto satisfied = [&](ToolId id, const QString &executable) {
      return ToolCandidate{id, ToolSource::host, ToolFitness::satisfied, std::nullopt, executable,
                           std::nullopt, std::nullopt, {}};
    };
    ToolchainInventory inventory;
    if (withFlutter) {
      ToolCandidate flutter = satisfied(ToolId::flutter, path("flutter"));
      flutter.details.put("flutterRoot", bin);
      flutter.details.put("dartExecutable", path("dart"));
      inventory.statuses.put(ToolId::flutter, ToolStatus{spec(ToolId::flutter), {flutter}, ToolAction::none});
    } else {
      inventory.statuses.put(ToolId::flutter, ToolStatus{spec(ToolId::flutter), {}, ToolAction::install});
    }
    inventory.statuses.put(ToolId::brevixCli, ToolStatus{spec(ToolId::brevixCli),
                                                         {satisfied(ToolId::brevixCli, path("brevix"))},
                                                         ToolAction::none});
    return Toolchain(inventory);
  }
};

inline FakeTools writeFakeTools(const QString &folder) {
  FakeTools tools{folder};
  QDir().mkpath(folder);
  const QByteArray bin = folder.toUtf8();
  const QByteArray pubGet = "#!/bin/sh\n"
                            "echo \"$(basename \"$0\") $PWD\" >> '" + bin + "/fetches'\n"
                            "echo \"Resolving dependencies in $(basename \"$PWD\")...\"\n"
                            "echo '  ' \necho '2 packages have newer versions incompatible with dependency constraints.' >&2\n"
                            "if [ -f .hang ]; then while [ ! -f .release ]; do sleep 0.01; done; fi\n"
                            "[ -f .exit ] && exit \"$(cat .exit)\"\n"
                            "echo 'Got dependencies!'\n";
  writeScript(tools.path("flutter"), pubGet);
  writeScript(tools.path("dart"), pubGet);
  const QString runner = linkProgram(FakeRunnerProcess::program(), folder + "/runner", "brevix");
  writeScript(tools.path("brevix"),
              "#!/bin/sh\n"
              "echo $$ > '" + bin + "/launch.pid'\n"
              "[ -f '" + bin + "/brevix-print' ] && cat '" + bin + "/brevix-print'\n"
              "[ -f '" + bin + "/brevix-exit' ] && exit \"$(cat '" + bin + "/brevix-exit')\"\n"
              "rm -f '" + bin + "/runner.out'\n"
              "'" + runner.toUtf8() + "' \"$@\" --scenario '" + bin + "/scenario.json' > '" + bin + "/runner.out' &\n"
              "pid=$!\n"
              "echo $pid > '" + bin + "/runner-child.pid'\n"
              "while ! grep -q ready '" + bin + "/runner.out' 2>/dev/null; do\n"
              "  kill -0 $pid 2>/dev/null || exit 70\n  sleep 0.01\ndone\n"
              "echo $pid > '" + bin + "/runner.pid'\n"
              "printf '\\033[1mBrevix runner starting\\033[0m (pid %s)\\n' $pid\n"
              "wait $pid\n");
  tools.setScenario({});
  return tools;
}

} // namespace tarnwick::test
