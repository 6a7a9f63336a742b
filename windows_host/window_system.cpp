/*
 * Turns a fatal Qt message into a one-line explanation and exit code 1 while a guard lives. The
 * guard's constructor installs the handler and keeps the one it replaced in a file-wide pointer;
 * the handler forwards other messages there, and the destructor puts it back. The explanation
 * comes from the environment variables, with the case of no display tested first.
 */
#include "windows_host/window_system.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarnwick::host {

namespace {

// The handler before the guard's, while a guard lives.
QtMessageHandler g_previous = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtFatalMsg) {
    // Qt aborts once the handler returns; the start ends here instead,
    // before any window, lock holder or child exists to tidy up.
    std::fprintf(stderr, "%s\n", qPrintable(windowSystemFailure(QProcessEnvironment::systemEnvironment())));
    std::fflush(stderr);
    // Runs no atexit handlers or static destructors and may leave stdio unflushed, hence the
    // fflush before it.
    std::_Exit(1);
  }
  if (g_previous)
    g_previous(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

std::optional<QString> missingDisplay(const QProcessEnvironment &env) {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!env.value(QString::fromLatin1(name)).isEmpty())
      return std::nullopt;
  return QStringLiteral("tarnwick: cannot open a window: no display is set (neither DISPLAY nor WAYLAND_DISPLAY). "
                        "Start the studio from a desktop session, or set DISPLAY to the X display to show it on.");
}

QString windowSystemFailure(const QProcessEnvironment &env) {
  if (std::optional<QString> missing = missingDisplay(env))
    return *missing;
  const QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"));
  const QString display = env.value(QStringLiteral("DISPLAY"), env.value(QStringLiteral("WAYLAND_DISPLAY")));
  // The platform is named only when display is empty: QT_QPA_PLATFORM=offscreen alone gives
  // "offscreen", but with DISPLAY=:0 as well the text names ":0".
  const QString where = !platform.isEmpty() && display.isEmpty()
                            ? QStringLiteral("with the platform \"%1\"").arg(platform)
                            : QStringLiteral("on the display \"%1\"").arg(display);
  return QStringLiteral("tarnwick: cannot open a window %1: the display could not be reached or Qt's platform "
                        "plugin for it could not load (the lines above say which).")
      .arg(where);
}

// The pointer holds one earlier handler, so guards must not overlap.
WindowSystemGuard::WindowSystemGuard() { g_previous = qInstallMessageHandler(onMessage); }

WindowSystemGuard::~WindowSystemGuard() { qInstallMessageHandler(std::exchange(g_previous, nullptr)); }

} // namespace tarnwick::host
