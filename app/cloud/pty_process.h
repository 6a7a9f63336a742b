#pragma once

// A child process in a pseudo-terminal, as the studio's features use it:
// failures the caller can do nothing about are quiet no-ops.

#include "ptyrelay/src/pty_session.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace tarnwick {

class PtyProcess {
public:
  virtual ~PtyProcess() = default;
  // The child's console output; one subscription.
  virtual ptyrelay::PtyOutput output() = 0;
  virtual std::int64_t pid() = 0;
  virtual void write(const QByteArray &bytes) = 0;
  virtual void resize(int columns, int rows) = 0;
  virtual void kill() = 0;
  virtual void interrupt() = 0;
  virtual QCoro::Task<void> close() = 0;
  // The exit code; a signal exit gives minus the signal.
  virtual QCoro::Task<int> done() = 0;
};

struct PtyStart {
  QString executable;
  QStringList arguments;
  QString workingDirectory;
  // The child's complete environment, replacing the studio's.
  QList<std::pair<QString, QString>> environment;
  int columns = 80;
  int rows = 24;
};

using PtyStarter = std::function<QCoro::Task<std::shared_ptr<PtyProcess>>(PtyStart start)>;

// Spawns through the pseudo-terminal library; its failures pass on unchanged.
QCoro::Task<std::shared_ptr<PtyProcess>> startPtyrelay(PtyStart start);

class PtyrelayProcess final : public PtyProcess {
public:
  explicit PtyrelayProcess(std::shared_ptr<ptyrelay::PtySession> session);

  ptyrelay::PtyOutput output() override { return _session->output(); }
  std::int64_t pid() override { return _session->pid(); }
  void write(const QByteArray &bytes) override;
  void resize(int columns, int rows) override;
  void kill() override;
  void interrupt() override;
  QCoro::Task<void> close() override { return _session->close(); }
  QCoro::Task<int> done() override;

private:
  std::shared_ptr<ptyrelay::PtySession> _session;
};

} // namespace tarnwick
