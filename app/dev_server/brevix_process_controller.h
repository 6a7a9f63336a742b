#pragma once

// The studio's one owner of the open project's development server: fetches
// the packages, starts or attaches to the runner, follows its snapshot and
// events into the server log, notices when it goes away, watches for one
// started from a terminal, and stops and restarts it. What the preview, the
// status indicator and the menus show is derived from its fields on demand.

#include "app/dev_server/line_process.h"
#include "app/dev_server/preview_session.h"
#include "app/dev_server/runner_actions.h"
#include "app/dev_server/runner_lifecycle.h"
#include "app/runner/runner_client.h"
#include "app/runner/runner_discovery.h"
#include "app/runner/runner_log.h"
#include "app/session/project_session.h"
#include "app/toolchain/toolchain_source.h"
#include "app/update/session_views.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class BrevixProcessController;

class ProcessServerStatus final : public ServerStatusView {
public:
  explicit ProcessServerStatus(BrevixProcessController *controller) : _controller(controller) {}
  ServerStatus serverStatus() const;
  void listen(QObject *context, std::function<void()> listener) override;

private:
  BrevixProcessController *_controller;
};

class BrevixProcessController : public QObject,
                                public ServerSessionView,
                                public FullRestartView,
                                public DatabaseRepairView,
                                public RunnerActionsView,
                                public ProjectReadyView {
  Q_OBJECT
public:
  BrevixProcessController(ProjectSession *session, const ToolchainSource *toolchains,
                          RunnerLauncher launcher = launchRunnerProcess, DevServerTimings timings = {},
                          QObject *parent = nullptr);
  ~BrevixProcessController() override;

  // The runner's life (brevix_process_controller.cpp).
  ProjectSession *projectSession() const { return _session; }
  RunnerLog *log() const { return _log; }
  RunnerClient *client() const override { return _client.get(); }
  std::optional<RunnerStage> stage() const override { return _stage; }
  bool stopping() const override { return _stopping; }
  const std::optional<QString> &failure() const { return _failure; }
  const QStringList &damagedDatabases() const { return _damagedDatabases; }
  std::optional<qint64> runnerPid() const { return _runnerPid; }
  bool ownsRunner() const { return _ownsRunner; }
  bool hasLaunch() const { return bool(_launch); }
  bool isWatching() const { return _watch.isActive(); }
  ProcessState state() const;
  ServerStatus serverStatus() const;
  bool canRestart() const override;
  bool isTransitioning() const override;
  bool canStop() const override;
  ServerStatusView *status();
  QCoro::Task<void> start();
  QCoro::Task<void> stop() override;
  QCoro::Task<void> restart() override;
  void dispose();

  // The preview session (preview_session.cpp).
  PreviewPhase phase() const override;
  bool previewReady() const;
  std::optional<FlutterAppLog> previewApp() const;
  const std::optional<QString> &previewAddress() const { return _previewUrl; }
  std::optional<QUrl> previewUrl() const;
  bool previewLive() const { return _previewLive; }
  int previewReloads() const { return _previewReloads; }
  const std::optional<QString> &registrationCode() const { return _registrationCode; }
  void requestPreviewReload();
  void markPreviewLive();
  // The preview's own failure (its page did not load, reload or take the
  // theme), or none: the phase and the status tell it while the preview's
  // address stands. A live preview, a reload request or a new address ends it.
  void setPreviewFailure(std::optional<QString> message);
  const std::optional<QString> &previewFailure() const { return _previewFailure; }
  QCoro::Task<bool> recoverStalledPreview();
  void dismissRegistrationCode();

  // The runner's actions (runner_actions.cpp).
  bool databaseIsDamaged() const override { return !_damagedDatabases.isEmpty(); }
  std::optional<RunnerAction> runningAction() const override { return _runningAction; }
  std::optional<RunnerAction> failedAction() const override { return _failedAction; }
  std::optional<QString> actionError() const override { return _actionError; }
  QCoro::Task<void> hotRestart() override;
  QCoro::Task<std::optional<MigrationResult>> createMigration(bool force = false) override;
  QCoro::Task<std::optional<MigrationResult>> createRepairMigration(bool force = false) override;
  QCoro::Task<void> applyMigrations() override;
  QCoro::Task<void> resetDatabase() override;

  QObject *lifetime() override { return this; }
  QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

signals:
  void changed();

private:
  void notify();
  void onSessionChanged();
  QCoro::Task<void> startForProject(QString path);
  QCoro::Task<RunnerResolution> settle(QString serverDir, std::function<bool()> cancelled);
  QCoro::Task<std::optional<LiveRunner>> launchRunner(QString serverDir, std::function<bool()> cancelled);
  QCoro::Task<void> attach(LiveRunner runner, quint64 generation);
  // Takes the pid of a runner found listening as the one a stop may signal.
  void takeRunnerPid(const LiveRunner &runner);
  QCoro::Task<void> onDisconnected(RunnerClient *client);
  void onEvent(const RunnerEvent &event);
  void resetRunner();
  void dropClient();
  void watchForRunner(std::optional<qint64> ignoring);
  void disarmWatch();
  bool mayAttachFromWatch() const;
  QCoro::Task<void> probe();
  QCoro::Task<void> signalRunner();
  void fail(const QString &text);
  QCoro::Task<void> lookForDamage();
  bool syncPreviewUrl();
  void launchPreviewAppIfIdle();
  QCoro::Task<void> sendLaunch(QString appId, QString name);
  template <typename T>
  QCoro::Task<std::optional<T>> run(RunnerAction action, std::function<QCoro::Task<T>(RunnerClient *)> body);
  QCoro::Task<std::optional<MigrationResult>> migration(RunnerAction action, bool force);
  bool migrationAllowed() const;

  ProjectSession *_session;
  const ToolchainSource *_toolchains;
  RunnerLog *_log;
  RunnerLauncher _launcher;
  DevServerTimings _timings;
  QTimer _watch;
  bool _probing = false;
  std::optional<qint64> _ignoredPid;
  std::optional<QString> _startedProject;
  quint64 _projectGeneration = 0;
  quint64 _startGeneration = 0;
  bool _starting = false;
  bool _fetchingDependencies = false;
  bool _stopping = false;
  bool _restarting = false;
  std::optional<OneShot<void>> _stopCompletion;
  std::optional<QString> _failure;
  QStringList _damagedDatabases;
  bool _resettingDatabase = false;
  std::optional<QString> _serverDir;
  RunnerLaunchPtr _launch;
  QDateTime _launchBegan;
  RunnerClientPtr _client;
  QMetaObject::Connection _events;
  std::optional<RunnerStage> _stage;
  std::optional<qint64> _exitCode;
  bool _canLaunchApps = false;
  bool _ownsRunner = false;
  std::optional<qint64> _runnerPid;
  bool _pidPrinted = false;
  // When the pid from a manifest was found to be the socket's listener.
  QDateTime _runnerVerifiedAt;
  std::optional<QString> _previewUrl;
  bool _previewLive = false;
  std::optional<QString> _previewFailure;
  bool _previewLaunchRequested = false;
  bool _launchedRunner = false;
  int _previewReloads = 0;
  std::optional<QString> _registrationCode;
  std::optional<RunnerAction> _runningAction;
  std::optional<RunnerAction> _failedAction;
  std::optional<QString> _actionError;
  bool _disposed = false;
  std::unique_ptr<ProcessServerStatus> _status;
  QMetaObject::Connection _sessionConnection;
};

} // namespace tarnwick
