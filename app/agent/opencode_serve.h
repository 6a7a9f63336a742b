#pragma once

#include "app/toolchain/toolchain_source.h"
#include "core/util/enum.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace tarnwick {

#define TARNWICK_OPEN_CODE_SERVE_STATE(V) V(stopped) V(starting) V(running) V(stopping)
TARNWICK_ENUM(OpenCodeServeState, TARNWICK_OPEN_CODE_SERVE_STATE)

// How long the server start and stop wait; tests shorten them.
struct OpenCodeServeTimings {
  std::chrono::milliseconds healthDeadline{20000};
  std::chrono::milliseconds healthRetry{200};
  std::chrono::milliseconds healthConnect{400};
  // The whole check, connection included.
  std::chrono::milliseconds healthTotal{1200};
  std::chrono::milliseconds termWait{3000};
  std::chrono::milliseconds killWait{2000};
};

// A failed start; the message is the reason.
class OpenCodeServeException : public AppException {
public:
  using AppException::AppException;
};

// Runs the outside coding agent as a local HTTP server for one project
// folder. The server runs in a process group of its own, so a stop reaches
// what a launcher script started too; on Linux it also ends with the studio.
class OpenCodeServe : public QObject {
  Q_OBJECT

public:
  static constexpr qsizetype kMaxOutputBytes = 256 * 1024;
  static constexpr qsizetype kMaxHealthBytes = 64 * 1024;

  explicit OpenCodeServe(const ToolchainSource &toolchain, OpenCodeServeTimings timings = {},
                         QObject *parent = nullptr);
  // Kills a server still running, at once.
  ~OpenCodeServe() override;

  // The base address of a healthy server for `directory`; throws
  // OpenCodeServeException with the reason.
  QCoro::Task<QUrl> start(QString directory);
  QCoro::Task<void> stop();

  OpenCodeServeState state() const { return _state; }
  const std::optional<QUrl> &baseUrl() const { return _baseUrl; }
  const std::optional<QString> &directory() const { return _directory; }
  const std::optional<QString> &lastError() const { return _lastError; }
  // The "Authorization" header value every request to the server carries:
  // Basic, with the password this start gave the server.
  const QByteArray &authorization() const { return _authorization; }
  // The server's output since the last start, its last 256 KiB.
  QString output() const { return QString::fromUtf8(_output); }
  // The held process's id, 0 without one.
  qint64 pid() const { return _process ? _process->processId() : 0; }

Q_SIGNALS:
  void changed();

private:
  enum class Health { healthy, notYet, foreignListener };
  QCoro::Task<void> _reap(QProcess *process);
  QCoro::Task<Health> _healthy(quint16 port);
  [[noreturn]] void _fail(const QString &message);
  void _setState(OpenCodeServeState state);
  void _appendOutput(const QByteArray &bytes);

  const ToolchainSource &_toolchain;
  OpenCodeServeTimings _timings;
  QPointer<QProcess> _process;
  OpenCodeServeState _state = OpenCodeServeState::stopped;
  std::optional<QUrl> _baseUrl;
  std::optional<QString> _directory;
  std::optional<QString> _lastError;
  QByteArray _authorization;
  QByteArray _output;
  quint64 _generation = 0;
};

// Who listens on the IPv4 loopback port: true for a listener of this user,
// false for another user's, none when unknown. Linux reads /proc/net/tcp;
// elsewhere the answer is none.
std::optional<bool> loopbackListenerIsOurs(quint16 port);

} // namespace tarnwick
