#pragma once

#include "standins/webview_cef/webview_cef.h"

namespace tarnwick::test {

// The real browser's limits in the tests: a loaded two-core machine can keep
// a page from answering far longer than a user's would, and no test is about
// the limits' values.
inline constexpr standins::WebviewCefLimits kLoadProofWebviewLimits{
    std::chrono::minutes(2), std::chrono::minutes(2), std::chrono::minutes(2)};

} // namespace tarnwick::test
