#pragma once

#include "core/host/errors.h"
#include "core/host/host_platform.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// A program and its arguments, started without a shell.
struct ToolCommand {
  QString executable;
  QStringList arguments;

  // For messages and logs only: no quoting.
  QString toString() const;
  bool operator==(const ToolCommand &) const = default;
};

// An argument that the command interpreter would re-parse on its way to a
// batch file.
class UnsafeBatchArgumentException : public AppException {
public:
  UnsafeBatchArgumentException(QString executable, QString argument);
  const QString &executable() const { return _executable; }
  const QString &argument() const { return _argument; }

private:
  QString _executable;
  QString _argument;
};

// The command that starts `executable` with `arguments` on `host`. On Windows
// a batch launcher written by `dart install` is replaced by the program it
// starts; any other batch file only takes plain arguments (letters, digits
// and _ - . : / \ @ + = ,) and throws UnsafeBatchArgumentException otherwise.
ToolCommand resolveToolCommand(const QString &executable, const QStringList &arguments,
                               const HostPlatform &host = currentHost());

// The existing .exe that a `dart install` launcher starts, or none (also for
// an unreadable file or one that is not UTF-8).
std::optional<QString> dartInstallLauncherTarget(const QString &path);

} // namespace tarnwick
