#pragma once

// Liveness tests and stops of processes by id. Stateless: every caller uses
// the one shared `processKiller()`. No operation ever fails: a test that
// cannot run answers false, a stop that fails does nothing more.
//
// Ids of 1 or less, the studio's own id and its own process group are never
// signalled: a group signal to -1 would reach every process of the user, one
// to our own group would stop the studio. Callers check a pid read from a
// file with ProcessIdentity before they stop it.

#include <QByteArray>

#include <qcorotask.h>

#include <chrono>

namespace tarnwick {

class ProcessKiller {
public:
  // True when a process with that id exists (kill -0; tasklist on Windows).
  QCoro::Task<bool> isAlive(qint64 pid) const;
  // SIGTERM to that process alone; on Windows a forced termination.
  QCoro::Task<void> requestStop(qint64 pid) const;
  // SIGTERM to its process group (or to it alone when it leads none), then
  // SIGKILL when it is still alive after `grace`. On Windows a forced
  // termination at once.
  QCoro::Task<void> stopTree(qint64 pid,
                             std::chrono::milliseconds grace = std::chrono::milliseconds(250)) const;

  // False for ids that are never signalled (see above).
  static bool maySignal(qint64 pid);

private:
  void _signal(qint64 pid, int signal) const;
  void _terminate(qint64 pid) const;
};

const ProcessKiller &processKiller();

// True when the output of `tasklist /FI "PID eq <pid>" /FO CSV /NH` holds a
// row whose pid field is `pid`.
bool tasklistListsPid(const QByteArray &output, qint64 pid);

} // namespace tarnwick
