#pragma once

#include "engine/binary_messenger.h"

#include <chrono>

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

// Called before the QApplication is made: Qt WebEngine makes its OpenGL
// share context while the application is constructed, which loads the GL
// driver on the way to the first window. This holds an unmade context in its
// place, made (and shared from then on) just before the profile.
void deferWebviewCefGlContext();

// The plug-in's limits from now on (a browser keeps its script limit).
void setWebviewCefLimits(WebviewCefLimits limits);

// The plug-in's one profile, made half a second after the first window has
// shown, or at the first "init" if that comes first; null before. For
// measurements against a bare view on the same profile.
QWebEngineProfile *webviewCefProfile();

} // namespace tarnwick::standins
