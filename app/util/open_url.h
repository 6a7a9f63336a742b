#pragma once

#include "core/host/host_platform.h"

#include <QUrl>

#include <qcorotask.h>

namespace tarnwick {

// Opens an http or https address with the system's handler and waits for the
// handler to return (at most 30 s); starting never blocks the event loop.
// Answers whether the handler took it: false for other schemes (ignored), a
// handler that is missing or cannot start, and one that ends in failure.
QCoro::Task<bool> openUrl(QUrl url, HostPlatform host = currentHost());

// openUrl, and when nothing opened the address the user is told, as a
// failed editor open is: "Could not open <address>." (a forced notification).
QCoro::Task<void> openLink(QUrl url, HostPlatform host = currentHost());

// The prompt-generator page on the maker's web site.
const QUrl &kPromptGeneratorUrl();

} // namespace tarnwick
