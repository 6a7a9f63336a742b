#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace tarnwick::test {

// The private folder the test main made for this run (HOME points at it).
QString testRoot();

// The name prefix of the test main's private folder for process `pid`:
// "tw-<pid>-".
QString testRootPrefix(qint64 pid);

// Removes the private folders in `parent` that test programs no longer
// running left behind (a crash, a kill, a death test's child): folders of
// ours named by testRootPrefix whose process is gone.
void removeStaleTestRoots(const QString &parent);

// Runs the event loop until `done` answers true or `timeout` passes; answers
// whether `done` became true. Tests wait with this instead of sleeping.
bool waitUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Threads of Qt's HTTP clients running in this process (Qt names each
// "QNetworkAccessManager thread", cut to the kernel's 15 bytes).
int networkThreads();
// Polls without turning the event loop, so that nothing in flight can end
// meanwhile, until no such thread runs or `timeout` passes; answers whether
// none runs.
bool networkThreadsEndWithoutTheLoop(std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Writes `text` to `path`, making parent folders; answers success.
bool writeFile(const QString &path, const QByteArray &text);
QByteArray readFile(const QString &path);

// The permission bits of the file at `path` (its own, not a link's target's);
// -1 when there is none.
int fileMode(const QString &path);

// Sets the process's umask for the lifetime of the guard.
class UmaskGuard {
public:
  explicit UmaskGuard(unsigned mask);
  ~UmaskGuard();
  UmaskGuard(const UmaskGuard &) = delete;
  UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
  unsigned _old;
};

// Writes an executable shell script (a stand-in for an outside tool).
bool writeScript(const QString &path, const QByteArray &body);

// Prepends `folder` to PATH for the lifetime of the guard.
class PathPrepend {
public:
  explicit PathPrepend(const QString &folder);
  ~PathPrepend();
  PathPrepend(const PathPrepend &) = delete;
  PathPrepend &operator=(const PathPrepend &) = delete;

private:
  QByteArray _old;
};

// Sets an environment variable for the lifetime of the guard.
class EnvGuard {
public:
  EnvGuard(const char *name, const QByteArray &value);
  ~EnvGuard();
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

private:
  const char *_name;
  QByteArray _old;
  bool _had;
};

} // namespace tarnwick::test
