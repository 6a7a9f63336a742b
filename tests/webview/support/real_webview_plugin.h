#pragma once

#include "engine/binary_messenger.h"
#include "standins/webview_cef/webview_cef.h"
#include "tests/webview/support/load_proof_limits.h"
#include "webview/webview_bridge.h"

namespace tarnwick::test {

// The real browser plug-in on the host end of a messenger pair, with the
// tests' limits. Made once: the plug-in lives for the program, so its
// messengers do too.
inline engine::MessengerPair &realWebviewPlugin() {
  static auto *messengers = [] {
    auto *pair = new engine::MessengerPair;
    standins::setWebviewCefLimits(kLoadProofWebviewLimits);
    standins::registerWebviewCef(pair->hostEnd());
    return pair;
  }();
  return *messengers;
}

// The same, with the webview manager answering through it. Set once: the
// manager keeps reaching its messenger.
inline engine::MessengerPair &managedRealWebviewPlugin() {
  static engine::MessengerPair &plugin = []() -> engine::MessengerPair & {
    engine::MessengerPair &pair = realWebviewPlugin();
    webview::WebviewManager::resetForTest(pair.appEnd());
    return pair;
  }();
  return plugin;
}

} // namespace tarnwick::test
