// The host program: one studio per user, the application loaded from
// data/app.so beside this program, hosted in the main window.
#include "core/util/studio_temp_dir.h"
#include "engine/host/engine_project.h"
#include "standins/webview_cef/webview_cef.h"
#include "windows_host/host_window.h"
#include "windows_host/logging_p.h"
#include "windows_host/signal_pipe.h"
#include "windows_host/single_instance.h"
#include "windows_host/window_system.h"

#include <QApplication>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

QStringList utf8Arguments(const QList<QByteArray> &arguments) {
  QStringList texts;
  for (const QByteArray &argument : arguments)
    texts.append(QString::fromUtf8(tarnwick::engine::utf8OrEmpty(argument)));
  return texts;
}

} // namespace

int main(int argc, char **argv) {
  using namespace tarnwick;
#ifdef NDEBUG
  QLoggingCategory::setFilterRules(host::releaseLoggingRules());
#endif
  // The arguments as given, before Qt takes its own options out.
  QList<QByteArray> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QByteArray(argv[i]));

  host::SingleInstance instance(studioTempDir());
  if (instance.role() == host::SingleInstance::Role::second) {
    // The first comes forward; this start ends either way.
    if (!instance.sendToFirst(utf8Arguments(arguments)))
      std::fprintf(stderr, "tarnwick: the running studio did not answer\n");
    return 0;
  }

  if (const auto missing = host::missingDisplay(QProcessEnvironment::systemEnvironment())) {
    std::fprintf(stderr, "%s\n", qPrintable(*missing));
    return 1;
  }
  // Before the application: Qt reads the scene graph and OpenGL settings as
  // it is constructed. The browser's GL context stays off the first frame's way.
  standins::prepareWebviewCefRendering();
  QApplication::setApplicationName(QStringLiteral("dev.brevix.tarnwick"));
  QGuiApplication::setDesktopFileName(QStringLiteral("dev.brevix.tarnwick"));
  std::optional<host::WindowSystemGuard> windowSystem(std::in_place);
  QApplication app(argc, argv);
  windowSystem.reset();
  QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
  // From here on a signal ends the session through the application.
  host::SignalPipe endSignals({SIGTERM, SIGHUP, SIGINT});

  host::HostWindow window(engine::EngineProject::besideExecutable(arguments));
  if (const auto failure = window.create()) {
    std::fprintf(stderr, "tarnwick: cannot start the application %s\n", qPrintable(failure->text()));
    return 1;
  }

  instance.listen();
  QObject::connect(&instance, &host::SingleInstance::secondStart, &window, [&window](const QStringList &args) {
    qCInfo(host::windowsHostLog).noquote() << "Another start with arguments:" << args;
    window.bringToFront();
  });

  // The end of the desktop session. The session manager's save request
  // (a session save, or a logout the user may still cancel) ends nothing:
  // the studio keeps nothing to save there, and a teardown would leave the
  // window without its server. When the session ends for real the
  // application quits, asked through the window like any close, or a signal
  // says the studio is ending, which gives the application up to 5 s.
  bool ending = false;
  QObject::connect(&endSignals, &host::SignalPipe::received, &window, [&window, &ending](int number) {
    if (std::exchange(ending, true))
      return;
    qCInfo(host::windowsHostLog).noquote() << "Signal" << number << "received: ending the session.";
    window.runEndSessionTeardown();
    window.closeForReal();
  });

  const int code = app.exec();
  instance.release();
  return code;
}
