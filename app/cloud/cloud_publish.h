#pragma once

// Publishing to the cloud: the framework's command-line tool runs as
// `cloud launch` in the project's server folder, inside a pseudo-terminal,
// so that the user can answer its questions in a terminal view. The outcome
// is its exit code; after a success the cloud project file names the
// project the links point to.

#include "app/cloud/pty_process.h"
#include "app/update/session_views.h"
#include "core/async/one_shot.h"
#include "core/host/errors.h"
#include "core/util/enum.h"
#include "standins/terminal/terminal_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class DeadlineTimer;
class ProjectSession;
class ToolchainSource;

// running and cancelling are active, the rest final.
#define TARNWICK_CLOUD_PUBLISH_PHASE(V) V(running) V(cancelling) V(succeeded) V(failed) V(cancelled)
TARNWICK_ENUM(CloudPublishPhase, TARNWICK_CLOUD_PUBLISH_PHASE)

inline bool isActive(CloudPublishPhase phase) {
  return phase == CloudPublishPhase::running || phase == CloudPublishPhase::cancelling;
}

// Why a publish cannot start, as a full sentence for the user.
class CloudPublishUnavailable : public AppException {
public:
  using AppException::AppException;
};

struct CloudPublishCommand {
  QString executable;
  QStringList arguments;
  QString workingDirectory; // the server package folder
  // The child's complete environment, replacing the studio's.
  QList<std::pair<QString, QString>> environment;
};

// The cloud hosting domain of the links, a build setting.
QString cloudDomain();

// A single DNS label: letters, digits and inner hyphens, 1 to 63 long. The
// id comes from a file the tool (or anyone) wrote, and becomes a host name.
bool isCloudProjectId(const QString &id);

class CloudProjectLinks {
public:
  // None for an id that is no single DNS label.
  static std::optional<CloudProjectLinks> forId(const QString &projectId);

  const QString &projectId() const { return _projectId; }
  QUrl web() const;
  QUrl api() const;
  QUrl insights() const;
  bool operator==(const CloudProjectLinks &) const = default;

private:
  explicit CloudProjectLinks(QString projectId) : _projectId(std::move(projectId)) {}
  QUrl address(const QString &infix) const;

  QString _projectId;
};

// `project` → `projectId` of the first of bcloud.yaml, bcloud.yml and
// bcloud.json in the folder, when it is a non-empty string; else none
// (also for a file that cannot be read or parsed).
QCoro::Task<std::optional<QString>> readCloudProjectId(QString serverDirectory);

// One publish with its own terminal model; it can be tried again in place
// once it ended. Everything runs on the event loop.
class CloudPublishRun : public QObject {
  Q_OBJECT
public:
  using CommandResolver = std::function<QCoro::Task<CloudPublishCommand>()>;

  static inline const QString displayCommand = QStringLiteral("brevix cloud launch");
  static constexpr int kScrollbackLines = 10000;
  static constexpr qsizetype kMaxWriteBytes = 65536;

  explicit CloudPublishRun(CommandResolver resolveCommand, PtyStarter starter = startPtyrelay,
                           QObject *parent = nullptr);
  ~CloudPublishRun() override;

  CloudPublishPhase phase() const { return _phase; }
  // The current attempt's model; a retry makes a new one.
  TerminalModel *terminal() const { return _terminal; }
  const std::optional<int> &exitCode() const { return _exitCode; }
  const std::optional<QString> &failure() const { return _failure; }
  const std::optional<CloudProjectLinks> &links() const { return _links; }
  bool isDisposed() const { return _disposed; }

  std::chrono::milliseconds killGrace() const { return _killGrace; }
  void setKillGrace(std::chrono::milliseconds grace) { _killGrace = grace; }

  // The first attempt; once, by the controller.
  void start();
  // Active: asks for a cancelled end, kills the process, and completes with
  // the attempt. Final: completes at once.
  QCoro::Task<void> stop();
  // Running: cancelling at once, an interrupt to the process and a kill
  // after the grace. Completes with the attempt.
  QCoro::Task<void> cancel();
  // Final phases only: a new terminal, running again.
  void retry();
  // Ends everything at once and notifies nobody again. The owner deletes
  // the run later, never inside its own signal.
  void dispose();

signals:
  void changed();

private:
  QCoro::Task<void> _run();
  void _attach(const std::shared_ptr<PtyProcess> &process);
  // Detaches the process from the run at once; the rest (pid file, close)
  // needs nothing of the run.
  QCoro::Task<void> _release(std::shared_ptr<PtyProcess> process);
  void _end(CloudPublishPhase phase);
  void _writeInput(const QByteArray &bytes);
  void _decode(const QByteArray &bytes);
  void _flushDecoder();
  void _newTerminal();

  CommandResolver _resolveCommand;
  PtyStarter _starter;
  std::chrono::milliseconds _killGrace = std::chrono::seconds(3);
  CloudPublishPhase _phase = CloudPublishPhase::running;
  QPointer<TerminalModel> _terminal;
  std::optional<int> _exitCode;
  std::optional<QString> _failure;
  std::optional<CloudProjectLinks> _links;
  std::shared_ptr<PtyProcess> _process;
  ptyrelay::PtyOutputSubscription _subscription;
  QPointer<TerminalModel> _attachedTerminal;
  DeadlineTimer *_killTimer = nullptr;
  bool _cancelRequested = false;
  quint64 _generation = 0;
  OneShot<void> _completion;
  bool _disposed = false;
  // The attempt's decoder, and the bytes of a sequence it holds unfinished.
  QStringDecoder _decoder;
  QByteArray _tail;
};

// What the toolbar's publish button needs: a run to show.
class CloudPublishView {
public:
  virtual ~CloudPublishView() = default;
  // The active run, or a new one already started.
  virtual CloudPublishRun *start() = 0;
};

class CloudPublishController : public QObject, public CloudPublishView, public SessionStopView {
  Q_OBJECT
public:
  CloudPublishController(ProjectSession *session, const ToolchainSource *toolchains,
                         PtyStarter starter = startPtyrelay, QObject *parent = nullptr);
  ~CloudPublishController() override;

  CloudPublishRun *start() override;
  QCoro::Task<void> stop() override;
  QObject *lifetime() override { return this; }
  void dispose();

  CloudPublishRun *run() const { return _run; }
  // Applied to every run made from now on (tests shorten it).
  void setKillGrace(std::chrono::milliseconds grace) { _killGrace = grace; }

private:
  QCoro::Task<CloudPublishCommand> _resolveCommand();
  void _onSessionChanged();
  void _disposeRun();

  QPointer<ProjectSession> _session;
  const ToolchainSource *_toolchains;
  PtyStarter _starter;
  QPointer<CloudPublishRun> _run;
  std::optional<QString> _lastProjectPath;
  std::optional<std::chrono::milliseconds> _killGrace;
  bool _disposed = false;
};

} // namespace tarnwick
