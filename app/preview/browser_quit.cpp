#include "app/preview/browser_quit.h"

#include "webview/webview_bridge.h"

namespace tarnwick::preview {

// The manager is reached at each call, never before the messenger is set.
bool WebviewBrowserQuit::started() const { return webview::WebviewManager::instance().value(); }

QCoro::Task<void> WebviewBrowserQuit::quit() { return webview::WebviewManager::instance().quit(); }

} // namespace tarnwick::preview
