#pragma once

#include "tests/support/group_process.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace tarnwick::test {

QString fakeProcessProgram();

// A link named `name` in `folder` to `program`; answers the link's path.
QString linkProgram(const QString &program, const QString &folder, const QString &name);

bool runningAsRoot();

// True when no process `pid` runs any more (none, or only a zombie).
bool processGone(qint64 pid);

// A fresh folder under /tmp that every user can enter, with copies of
// programs that every user can run: the test tree itself may be closed to
// other users. Removed with the object.
class SharedFolder {
public:
  SharedFolder();
  bool isValid() const { return _dir.isValid(); }
  QString path() const { return _dir.path(); }
  // Copies `program` in under `name`; answers the copy's path or none.
  std::optional<QString> copyProgram(const QString &program, const QString &name);
  // A sub-folder that `user` owns; answers its path or none.
  std::optional<QString> folderOwnedBy(const QString &name, const QString &user);

private:
  QTemporaryDir _dir;
};

// A stand-in process started from `program` (any name), optionally as
// another user through runuser (only as root). Killed with the object, with
// everything in its process group.
class StandIn {
public:
  StandIn() = default;
  ~StandIn();
  StandIn(const StandIn &) = delete;
  StandIn &operator=(const StandIn &) = delete;

  // Starts it and waits for its ready line; answers success.
  bool start(const QString &program, const QStringList &arguments = {},
             const std::optional<QString> &user = std::nullopt);
  // Starts the fake process as `user` (only as root), from a copy named
  // `name` that the user can run; answers the copy's path or none.
  std::optional<QString> startAs(const QString &user, const QString &name);
  // The stand-in's own pid (not that of runuser) and, with --group, its child's.
  qint64 pid() const { return _pid; }
  qint64 childPid() const { return _childPid; }
  bool waitGone(int msecs = 10000) const;
  // The started process (runuser's, when started as another user).
  QProcess &process() { return _process; }

private:
  GroupProcess _process;
  std::optional<SharedFolder> _shared;
  qint64 _pid = 0;
  qint64 _childPid = 0;
};

} // namespace tarnwick::test
