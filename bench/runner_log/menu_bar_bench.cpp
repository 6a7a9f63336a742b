// Log lines into the development server's runner log with the studio's menu
// bar subscribed to it, against the same lines with nobody listening. The
// bar only compares the client apps' signature per line, so the cost should
// stay close to the log's own.
//
// Each repetition times one pass of each side, interleaved, in alternating
// order; the program prints the median ratio beside the goal.
// Usage: runner_log_menu_bench [repetitions] [lines]

#include "app/agent/agent_controller.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/menu/windows_app_menu.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/session/project_session.h"
#include "app/theme/theme_controller.h"
#include "app/toolchain/toolchain_source.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using tarnwick::bench::median;

using namespace tarnwick;

namespace {

// A line costs the log a fraction of a microsecond; the bar adds one read of
// the app list per line, never a rebuild of its menus.
constexpr double kGoal = 4.0;

QCoro::Task<std::optional<QString>> noFolder(QString, std::optional<QString>) { co_return std::nullopt; }

// A session and server controller whose log has three client apps.
struct Studio {
  Studio() {
    const PreferencesOpener open = [p = prefs] { return std::shared_ptr<PreferencesStore>(p); };
    session = std::make_unique<ProjectSession>(open, noFolder);
    process = std::make_unique<BrevixProcessController>(session.get(), &toolchain);
    theme = std::make_unique<ThemeController>(open);
    RunnerSnapshot snapshot;
    for (const char *id : {"web", "admin", "mobile"})
      snapshot.flutterApps.push_back(FlutterAppConfig{id, QString::fromLatin1(id).toUpper(), false, std::nullopt});
    process->log()->applySnapshot(snapshot);
  }
  ~Studio() { process->dispose(); }

  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  FixedToolchainSource toolchain{Toolchain(ToolchainInventory{})};
  std::unique_ptr<ProjectSession> session;
  std::unique_ptr<BrevixProcessController> process;
  std::unique_ptr<ThemeController> theme;
};

double feed(RunnerLog &log, int lines) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < lines; ++i)
    log.addLocal(QStringLiteral("GET /api/items/%1 200 in 3 ms").arg(i));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4000;

  Studio bare;
  Studio subscribed;
  WindowsAppMenuBarArgs args;
  args.session = subscribed.session.get();
  args.process = subscribed.process.get();
  args.theme = subscribed.theme.get();
  WindowsAppMenuBar bar(std::move(args), nullptr);
  feed(*bare.process->log(), lines);
  feed(*subscribed.process->log(), lines);
  const int redrawsBefore = bar.redraws();

  std::printf("%d lines per pass\n%-4s %12s %14s %8s\n", lines, "rep", "bare ms", "with bar ms", "ratio");
  std::vector<double> ratios;
  for (int rep = 0; rep < repetitions; ++rep) {
    double base, full;
    if (rep % 2 == 0) {
      base = feed(*bare.process->log(), lines);
      full = feed(*subscribed.process->log(), lines);
    } else {
      full = feed(*subscribed.process->log(), lines);
      base = feed(*bare.process->log(), lines);
    }
    ratios.push_back(full / base);
    std::printf("%-4d %12.2f %14.2f %8.2f\n", rep + 1, base * 1000, full * 1000, full / base);
  }
  // The apps never change: no line may redraw the menus.
  std::printf("menu redraws: %d over %d passes\n", bar.redraws() - redrawsBefore, repetitions);
  const double ratio = median(ratios);
  std::printf("time ratio, log lines with the menu bar / without (median of %d): %.2f (goal: at most %.1f) %s\n",
              repetitions, ratio, kGoal, bench::goalWord(ratio <= kGoal));
  return 0;
}
