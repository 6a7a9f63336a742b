// How the browser view renders, chosen before the application exists.
#include "standins/webview_cef/webview_cef.h"
#include "standins/webview_cef/webview_cef_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// QtGui's setter of the context every context shares with; no public header
// declares it. Nothing else keeps Qt WebEngine from making one while the
// application is constructed.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace tarnwick::standins {

namespace {

const QString kRenderingVariable = QStringLiteral("TARNWICK_PREVIEW_RENDERING");

bool isSoftwareRasterizer(const QString &driver) {
  return driver == QLatin1String("llvmpipe") || driver == QLatin1String("softpipe") ||
         driver == QLatin1String("swrast");
}

// As Mesa reads its boolean variables.
bool mesaTrue(const QString &value) {
  const QString v = value.trimmed().toLower();
  return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes");
}

// The platform plug-in Qt will load: the first of QT_QPA_PLATFORM's list,
// without its options; unset, a Wayland session's or X's.
QString platformName(const QProcessEnvironment &environment) {
  const QString asked = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
  if (!asked.isEmpty())
    return asked.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
  if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") &&
      environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
    return QStringLiteral("wayland");
  return QStringLiteral("xcb");
}

bool hasGpuDevice() {
  const QStringList dri = QDir(QStringLiteral("/dev/dri")).entryList({"renderD*", "card*"}, QDir::System);
  return !dri.isEmpty() || QFileInfo::exists(QStringLiteral("/dev/nvidiactl"));
}

// The probe's connection while it waits for the application's.
struct HeldConnection {
  xcb_connection_t *connection = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  void *library = nullptr;
};
HeldConnection heldProbe;

// Whether the X display offers direct rendering (DRI3 or DRI2) and the
// machine has a device for it: without both, Mesa's GLX renders with its
// software rasterizer. Two requests on a connection of its own, about a
// millisecond; asking GLX itself for GL_RENDERER loads the driver, which
// takes hundreds of milliseconds on a software one. libxcb is the one Qt's
// X platform loads; it is looked up rather than linked, so a machine
// without X still starts.
std::optional<bool> probeDirectRendering() {
  void *library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!library)
    return std::nullopt;
  const auto connect = reinterpret_cast<decltype(&xcb_connect)>(::dlsym(library, "xcb_connect"));
  const auto failed = reinterpret_cast<decltype(&xcb_connection_has_error)>(::dlsym(library, "xcb_connection_has_error"));
  const auto query = reinterpret_cast<decltype(&xcb_query_extension)>(::dlsym(library, "xcb_query_extension"));
  const auto answer = reinterpret_cast<decltype(&xcb_query_extension_reply)>(::dlsym(library, "xcb_query_extension_reply"));
  const auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(::dlsym(library, "xcb_disconnect"));
  std::optional<bool> direct;
  if (connect && failed && query && answer && disconnect) {
    xcb_connection_t *connection = connect(nullptr, nullptr);
    if (!failed(connection)) {
      const xcb_query_extension_cookie_t dri3 = query(connection, 4, "DRI3");
      const xcb_query_extension_cookie_t dri2 = query(connection, 4, "DRI2");
      bool offered = false;
      for (const xcb_query_extension_cookie_t cookie : {dri3, dri2}) {
        xcb_query_extension_reply_t *reply = answer(connection, cookie, nullptr);
        offered = offered || (reply && reply->present);
        std::free(reply);
      }
      direct = offered && hasGpuDevice();
    }
    // Closed once the application has its own connection: an X server that
    // resets when its last client leaves (a bare Xvfb) refuses connections
    // while it resets, so closing the probe's first would fail the
    // application's now and then.
    heldProbe = {connection, disconnect, library};
    qAddPreRoutine([] {
      heldProbe.disconnect(heldProbe.connection);
      ::dlclose(heldProbe.library);
      heldProbe = {};
    });
    return direct;
  }
  ::dlclose(library);
  return direct;
}

QtMessageHandler previousHandler = nullptr;

// Qt WebEngine warns so whenever its engine starts without an OpenGL share
// context, which is what the software scene graph wants.
void dropNoOpenGlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtWarningMsg && message.trimmed() == QLatin1String("No suitable graphics backend found"))
    return;
  if (previousHandler)
    previousHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void prepareSoftwareRendering() {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  previousHandler = qInstallMessageHandler(dropNoOpenGlWarning);
  // Without OpenGL integration the X platform does not load the GL driver
  // when the engine starts (hundreds of milliseconds for a software one).
  // The platform reads the variable the first time it is asked about
  // OpenGL; the studio's own children keep theirs.
  if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
    return;
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  qAddPreRoutine([] {
    QOpenGLContext::supportsThreadedOpenGL();
    qunsetenv("QT_XCB_GL_INTEGRATION");
  });
}

} // namespace

WebviewRenderingChoice chooseWebviewRendering(const QProcessEnvironment &environment,
                                              const std::function<std::optional<bool>()> &directRendering) {
  using enum WebviewRendering;
  const QString asked = environment.value(kRenderingVariable).trimmed().toLower();
  if (asked == QLatin1String("software") || asked == QLatin1String("opengl"))
    return {asked == QLatin1String("software") ? software : opengl, kRenderingVariable + QStringLiteral(" asks for it")};
  const QString ignored =
      asked.isEmpty() ? QString()
                      : kRenderingVariable + QStringLiteral("=%1 is neither software nor opengl; ").arg(asked);
  if (mesaTrue(environment.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"))))
    return {software, ignored + QStringLiteral("LIBGL_ALWAYS_SOFTWARE makes OpenGL a software rasterizer")};
  if (const QString driver = environment.value(QStringLiteral("GALLIUM_DRIVER")); isSoftwareRasterizer(driver))
    return {software, ignored + QStringLiteral("GALLIUM_DRIVER=%1 is a software rasterizer").arg(driver)};
  const QString platform = platformName(environment);
  if (platform.startsWith(QLatin1String("wayland")) || platform.startsWith(QLatin1String("eglfs")))
    return {opengl, ignored + QStringLiteral("the %1 platform's OpenGL is taken to be the GPU's").arg(platform)};
  if (platform != QLatin1String("xcb"))
    return {software, ignored + QStringLiteral("the %1 platform has no OpenGL window").arg(platform)};
  const std::optional<bool> direct = directRendering();
  if (!direct)
    return {software, ignored + QStringLiteral("there is no X display to render OpenGL on")};
  if (!*direct)
    return {software, ignored + QStringLiteral("the X display offers no direct rendering on a GPU, so OpenGL is a "
                                               "software rasterizer")};
  return {opengl, ignored + QStringLiteral("the X display offers direct rendering on a GPU")};
}

WebviewRendering prepareWebviewCefRendering() {
  const WebviewRenderingChoice choice =
      chooseWebviewRendering(QProcessEnvironment::systemEnvironment(), probeDirectRendering);
  if (choice.rendering == WebviewRendering::software) {
    prepareSoftwareRendering();
    qCInfo(lcCef).noquote() << "The preview renders with Qt Quick's software scene graph:" << choice.reason + '.';
  } else {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qCInfo(lcCef).noquote() << "The preview renders with OpenGL:" << choice.reason + '.';
  }
  qt_gl_set_global_share_context(new QOpenGLContext);
  qAddPostRoutine([] {
    QOpenGLContext *share = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    delete share;
  });
  return choice.rendering;
}

} // namespace tarnwick::standins
