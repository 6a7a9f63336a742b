#pragma once

#include "engine/binary_messenger.h"

class QWebEngineProfile;

namespace tarnwick::standins {

// Answers the channel "webview_cef" on `messenger` (the host's end) with
// browsers of Qt WebEngine. One plug-in exists per process: registering on
// another messenger closes the browsers made for the previous one, which
// must outlive its registration until then.
void registerWebviewCef(engine::BinaryMessenger &messenger);

// The plug-in's one profile, made half a second after the first window has
// shown, or at the first "init" if that comes first; null before. For
// measurements against a bare view on the same profile.
QWebEngineProfile *webviewCefProfile();

} // namespace tarnwick::standins
