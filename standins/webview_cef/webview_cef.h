#pragma once

#include "engine/binary_messenger.h"

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWebEngineProfile;

namespace tarnwick::standins {

// How long the plug-in waits on a page: the answer to a script, the
// load-start scripts of a load, the end of a reload. A page slower than
// that counts as stuck.
struct WebviewCefLimits {
  std::chrono::milliseconds script{std::chrono::seconds(5)};
  std::chrono::milliseconds loadStart{std::chrono::seconds(5)};
  std::chrono::milliseconds reload{std::chrono::seconds(30)};
};

// Answers the channel "webview_cef" on `messenger` (the host's end) with
// browsers of Qt WebEngine. One plug-in exists per process: registering on
// another messenger closes the browsers made for the previous one, which
// must outlive its registration until then.
void registerWebviewCef(engine::BinaryMessenger &messenger);

// How the browser view renders: through Qt Quick's OpenGL scene graph, or
// its software one where OpenGL is a software rasterizer or missing (there
// the OpenGL one composes the whole window through the CPU).
enum class WebviewRendering { opengl, software };

struct WebviewRenderingChoice {
  WebviewRendering rendering;
  // Why, for the log.
  QString reason;
};

// The rendering `environment` asks for (TARNWICK_PREVIEW_RENDERING=software
// or opengl), else the machine's. `directRendering` tells whether the X
// display offers direct rendering on a GPU device (none: no X display); it
// is asked only when the X display decides.
WebviewRenderingChoice chooseWebviewRendering(const QProcessEnvironment &environment,
                                              const std::function<std::optional<bool>()> &directRendering);

// Called before the QApplication is made: chooses the rendering for this
// machine, logs it and sets what Qt needs for it. Either way Qt WebEngine
// would make its OpenGL share context while the application is constructed,
// loading the GL driver on the way to the first window; an unmade context
// holds its place. The OpenGL path makes it just before the profile, the
// software path never.
WebviewRendering prepareWebviewCefRendering();

// Why the browser engine cannot start in a process of `effectiveUser` with
// `environment`, in words for the person at the studio; none when it can.
// The engine ends a process that runs as root with its sandbox on.
std::optional<QString> webviewCefStartBlocker(unsigned effectiveUser, const QProcessEnvironment &environment);

// What QTWEBENGINE_CHROMIUM_FLAGS says while the engine starts for
// `rendering` in a process with `environment` and the application's
// `arguments`; none leaves it as it is. The engine's start waits for its
// zygote process to load the engine's library, most of the time it takes.
// Without its sandbox the engine needs no zygote, so the software path then
// starts none; a renderer is started on its own when a page needs one.
std::optional<QString> webviewCefEngineFlags(WebviewRendering rendering, const QProcessEnvironment &environment,
                                             const QStringList &arguments);

// The plug-in's limits from now on (a browser keeps its script limit).
void setWebviewCefLimits(WebviewCefLimits limits);

// The plug-in's one profile, made half a second after the first window has
// shown, or at the first "init" if that comes first; null before, and
// always while webviewCefStartBlocker holds for this process. For
// measurements against a bare view on the same profile.
QWebEngineProfile *webviewCefProfile();

} // namespace tarnwick::standins
