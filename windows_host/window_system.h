#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace tarnwick::host {

// Why no window can open in `env`, known before Qt tries: no display is
// named and no platform chosen. None otherwise.
std::optional<QString> missingDisplay(const QProcessEnvironment &env);

// The line said when Qt could not open its window system in `env`.
QString windowSystemFailure(const QProcessEnvironment &env);

// While it lives, Qt failing to open the window system ends the start with
// code 1 and windowSystemFailure's line, not with Qt's abort and its advice
// to reinstall. Other messages go on to the handler before it.
class WindowSystemGuard {
public:
  WindowSystemGuard();
  ~WindowSystemGuard();
  WindowSystemGuard(const WindowSystemGuard &) = delete;
  WindowSystemGuard &operator=(const WindowSystemGuard &) = delete;
};

} // namespace tarnwick::host
