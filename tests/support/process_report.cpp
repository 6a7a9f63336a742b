/*
 * Builds a text snapshot of a process tree from Linux's /proc. processReport reads the parent of
 * every listed process once, then reportOne walks down from the asked pid, writing the process,
 * its threads and then its children, two spaces deeper a level. Nothing stands still meanwhile: a
 * process or thread that ends between two reads gives empty text, and the report goes on with
 * blanks.
 */
#include "tests/support/process_report.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QHash>
#include <QList>

namespace tarnwick::test {
namespace {

QByteArray procText(const QString &path) { return readFile(path).trimmed(); }

// The fields after the command of /proc/.../stat: the command may hold
// spaces and parentheses.
QList<QByteArray> statFields(const QString &path) {
  const QByteArray stat = procText(path);
  // The last ')' ends the command even if the command holds one: "12 (a) b) S 7" gives "S" and
  // "7", so index 0 is the state and 1 the parent's pid.
  const qsizetype end = stat.lastIndexOf(')');
  return end < 0 ? QList<QByteArray>() : stat.mid(end + 2).split(' ');
}

QHash<qint64, QList<qint64>> childrenOfAll() {
  QHash<qint64, QList<qint64>> children;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number)
      continue;
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that ended since the listing has no fields and is left out.
    if (fields.size() > 1)
      children[fields[1].toLongLong()].append(pid);
  }
  return children;
}

void reportOne(qint64 pid, int depth, const QHash<qint64, QList<qint64>> &children, QString &out) {
  const QString base = QStringLiteral("/proc/%1").arg(pid);
  QByteArray command = readFile(base + QStringLiteral("/cmdline"));
  // The kernel ends each argument with a NUL byte; spaces make the command one readable line.
  command.replace('\0', ' ');
  const QString indent(depth * 2, QLatin1Char(' '));
  out += QStringLiteral("%1pid %2: %3\n").arg(indent).arg(pid).arg(QString::fromUtf8(command.trimmed().left(160)));
  const QString tasks = base + QStringLiteral("/task");
  for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString at = tasks + QLatin1Char('/') + task;
    const QList<QByteArray> fields = statFields(at + QStringLiteral("/stat"));
    QByteArray stack = procText(at + QStringLiteral("/stack"));
    // The kernel writes a stack frame a line; joined, they keep to the thread's one line.
    stack.replace('\n', " < ");
    out += QStringLiteral("%1  tid %2 %3 %4 wchan=%5 syscall=%6 stack=%7\n")
               .arg(indent, task, QString::fromUtf8(procText(at + QStringLiteral("/comm"))),
                    QString::fromLatin1(fields.value(0)), QString::fromLatin1(procText(at + QStringLiteral("/wchan"))),
                    QString::fromLatin1(procText(at + QStringLiteral("/syscall"))),
                    QString::fromLatin1(stack.left(300)));
  }
  for (const qint64 child : children.value(pid))
    reportOne(child, depth + 1, children, out);
}

} // namespace

QString processReport(qint64 pid) {
  QString out;
  // Asked first, as reportOne would print a blank entry for a pid that is gone.
  if (!QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
    return QStringLiteral("pid %1: gone\n").arg(pid);
  reportOne(pid, 0, childrenOfAll(), out);
  return out;
}

} // namespace tarnwick::test
