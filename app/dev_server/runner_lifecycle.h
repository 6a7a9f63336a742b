#pragma once

// The runner's life as the studio sees it: its process state, the status
// the indicator shows, the full restart the toolbar offers, and how a runner
// process is started and timed.

#include "app/dev_server/line_process.h"
#include "app/runner/runner_client.h"
#include "app/toolchain/toolchain_source.h"
#include "core/util/enum.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

#define TARNWICK_PROCESS_STATE(V) V(idle) V(starting) V(running) V(stopping)
TARNWICK_ENUM(ProcessState, TARNWICK_PROCESS_STATE)
#define TARNWICK_SERVER_STATUS_KIND(V) V(running) V(stopped) V(busy)
TARNWICK_ENUM(ServerStatusKind, TARNWICK_SERVER_STATUS_KIND)

struct ServerStatus {
  ServerStatusKind kind = ServerStatusKind::stopped;
  QString title;
  std::optional<QString> detail;
  // Recompute after this time even without a notification.
  std::optional<std::chrono::milliseconds> recheckAfter;
  bool operator==(const ServerStatus &other) const {
    return kind == other.kind && title == other.title && detail == other.detail;
  }
};

// The label without the first-run note and without trailing periods,
// ellipses and white space.
QString statusSentence(const QString &label);

// The status indicator's view; its listeners hear the controller and its
// log, until `context` is destroyed.
class ServerStatusView {
public:
  virtual ~ServerStatusView() = default;
  virtual ServerStatus serverStatus() const = 0;
  virtual void listen(QObject *context, std::function<void()> listener) = 0;
};

class FullRestartView {
public:
  virtual ~FullRestartView() = default;
  virtual bool canRestart() const = 0;
  virtual bool isTransitioning() const = 0;
  virtual QCoro::Task<void> restart() = 0;
};

// A started runner process; dropping it lets the process run on.
struct RunnerLaunchRelease {
  void operator()(LineProcess *process) const { LineProcess::release(process); }
};
using RunnerLaunchPtr = std::unique_ptr<LineProcess, RunnerLaunchRelease>;
using RunnerLauncher = std::function<QCoro::Task<RunnerLaunchPtr>(Toolchain toolchain, QString serverDir)>;

// Starts `brevix runner start --directory <serverDir>` with exactly the
// toolchain's environment, without colour; throws a generic error with the
// toolchain's reason when the tool is missing.
QCoro::Task<RunnerLaunchPtr> launchRunnerProcess(Toolchain toolchain, QString serverDir);

struct DevServerTimings {
  std::chrono::milliseconds watch{1000};
  std::chrono::milliseconds poll{250};
  std::chrono::milliseconds settle{15000};
  std::chrono::milliseconds stopDisconnect{15000};
  std::chrono::milliseconds operationDelay{400};
  RunnerClientTimeouts client;
  std::function<RunnerTime()> now = runnerNow;
};

} // namespace tarnwick
