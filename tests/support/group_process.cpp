/*
 * Starts a child as the leader of its own process group, so that one signal reaches whatever it
 * started, and reads /proc to tell whether a group still has a live member.
 */
#include "tests/support/group_process.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace tarnwick::test {

GroupProcess::GroupProcess(std::function<void()> inChild) {
  setChildProcessModifier([inChild = std::move(inChild)] {
    if (::setpgid(0, 0) != 0)
      ::_exit(126);
    if (inChild)
      inChild();
  });
  connect(this, &QProcess::started, this, [this] { _group = processId(); });
}

GroupProcess::~GroupProcess() { killGroup(); }

void GroupProcess::killGroup() {
  // The group outlives its leader while any member runs.
  if (_group > 0)
    ::kill(-pid_t(_group), SIGKILL);
  // Forgetting the id keeps a later call, such as the destructor's, from signalling a number that
  // has been reused.
  _group = 0;
  if (state() != QProcess::NotRunning)
    waitForFinished(5000);
}

bool groupAlive(qint64 pgid) {
  for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric)
      continue;
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    // pid (comm) state ppid pgrp ...
    const QByteArray text = stat.readAll();
    // The command name may itself hold blanks or brackets, so splitting starts after the last ')':
    // fields[0] is the state and fields[2] the group.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 2 && fields[2].toLongLong() == pgid && fields[0] != "Z")
      return true;
  }
  return false;
}

} // namespace tarnwick::test
